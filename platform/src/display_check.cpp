#include "tq/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// The toolkit speaks Wayland only through a platform plugin of its own,
// which an installation may lack; without it a compositor is no display.
bool WaylandPlatformInstalled() {
  std::vector<std::string> folders{TQ_QT_PLATFORMS_FOLDER};
  if (const char* extra = Env("QT_PLUGIN_PATH")) {
    std::string_view rest = extra;
    for (;;) {
      const size_t end = rest.find(':');
      folders.push_back(std::string(rest.substr(0, end)) + "/platforms");
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  for (const auto& folder : folders) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with("libqwayland")) return true;
  }
  return false;
}

bool WaylandUsable(const char* named) {
  // Qt's Wayland client takes the usual socket when none is named.
  return WaylandAccepts(named ? named : "wayland-0") && WaylandPlatformInstalled();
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
  if (name.starts_with("wayland")) return WaylandUsable(Env("WAYLAND_DISPLAY"));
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
  if (const char* wayland = Env("WAYLAND_DISPLAY"); wayland && WaylandUsable(wayland)) return true;
  return XUsable();
}

}  // namespace tq
