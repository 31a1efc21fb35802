/*
 * Decides whether the window can be opened by checking the environment in a fixed order. A named
 * Qt platform is taken at its word, then the Wayland socket is tried with a real connect, then the
 * X display with an xcb connection. Each probe closes its own connection before answering.
 */
#include "display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tq {

namespace {

const char* Env(const char* name) {
  // An empty variable counts as unset, so `path.front()` below never sees an empty name.
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The compositor's socket: an absolute name as it stands, else below the
// user's runtime folder.
bool WaylandAccepts(const char* display) {
  std::string path = display;
  if (path.front() != '/') {
    const char* runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  // The name and its terminating zero must fit in `sun_path`; the zeroed address supplies that
  // zero after the `memcpy`.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool XAccepts(const char* display) {
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool connected = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return connected;
}

}  // namespace

bool WindowDisplayAvailable() {
  if (Env("QT_QPA_PLATFORM")) return true;
  if (const char* wayland = Env("WAYLAND_DISPLAY"); wayland && WaylandAccepts(wayland)) return true;
  if (const char* x = Env("DISPLAY"); x && XAccepts(x)) return true;
  return false;
}

}  // namespace tq
