#include "roads/socket/y7_settings.h"

#include "tq/installation.h"

namespace tq {

// Reads each [Y7] setting, passing the struct's default as the fallback.
Y7Settings ReadY7Settings(const InstallationSettings& installation) {
  Y7Settings s;
  s.address = installation.Get("Y7", "Address", s.address);
  const int port = installation.GetInt("Y7", "Port", s.port);
  // A port outside 1 to 65535, such as 70000, keeps 10089; likewise a time-out of zero or less
  // keeps 10000 ms.
  if (port > 0 && port <= 65535) s.port = static_cast<uint16_t>(port);
  s.localPrefix = installation.Get("Y7", "LocalPrefix", s.localPrefix);
  const int timeout = installation.GetInt("Y7", "ReplyTimeoutMs", static_cast<int>(s.replyTimeout.count()));
  if (timeout > 0) s.replyTimeout = std::chrono::milliseconds(timeout);
  return s;
}

}  // namespace tq
