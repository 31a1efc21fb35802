#pragma once
// Where the Y7 is and how long it may take to answer: settings of the
// installation, [Y7] in Installation.ini, defaulting to the instrument's
// fixed network.
#include <chrono>
#include <cstdint>
#include <string>

namespace tq {

class InstallationSettings;

struct Y7Settings {
  std::string address = "192.168.1.100";
  uint16_t port = 10089;
  std::string localPrefix = "192.168.1";  // the text the PC's address must begin with
  std::chrono::milliseconds replyTimeout{10000};
};

Y7Settings ReadY7Settings(const InstallationSettings& installation);

}  // namespace tq
