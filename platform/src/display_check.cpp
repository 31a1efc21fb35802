#include "tq/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace tq {

namespace {

const char* Env(const char* name) {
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

bool WaylandUsable() {
  // Qt's Wayland client takes the usual socket when none is named.
  const char* wayland = Env("WAYLAND_DISPLAY");
  return WaylandAccepts(wayland ? wayland : "wayland-0");
}

bool XUsable() {
  const char* x = Env("DISPLAY");
  return x && XAccepts(x);
}

// One choice of QT_QPA_PLATFORM: a plugin name, perhaps with ":options".
bool PlatformUsable(std::string_view choice) {
  const std::string_view name = choice.substr(0, choice.find(':'));
  if (name == "offscreen" || name == "minimal" || name == "vnc") return true;
  if (name == "xcb") return XUsable();
  if (name.starts_with("wayland")) return WaylandUsable();
  return false;
}

}  // namespace

bool WindowDisplayAvailable() {
  if (const char* platform = Env("QT_QPA_PLATFORM")) {
    // The toolkit tries the choices in order and takes the first that works.
    std::string_view rest = platform;
    for (;;) {
      const size_t end = rest.find(';');
      if (PlatformUsable(rest.substr(0, end))) return true;
      if (end == std::string_view::npos) return false;
      rest.remove_prefix(end + 1);
    }
  }
  if (const char* wayland = Env("WAYLAND_DISPLAY"); wayland && WaylandAccepts(wayland)) return true;
  return XUsable();
}

}  // namespace tq
