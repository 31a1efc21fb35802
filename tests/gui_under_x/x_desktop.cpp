/*
 * Drives an X display for GUI tests. The constructor opens the default display and loads the XTEST
 * client library at run time to get its fake-key function, and Usable reports which of the two is
 * absent. The window manager's view is read as 32-bit root-window properties through Property
 * (client list, active window, check window). Activate asks the manager for a window through a
 * client message, and Key types through XTEST. StartWindowManager forks the manager, and the
 * destructor stops and reaps it before closing the display and the library. Every other method
 * uses display_ or fakeKey_ unchecked, so Usable must pass first.
 */
#include "x_desktop.h"

#include <X11/Xatom.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "program_runner.h"

namespace tq::test {

// XOpenDisplay(nullptr) takes the display named by DISPLAY and yields null when it cannot connect,
// which Usable then reports.
XDesktop::XDesktop() : display_(XOpenDisplay(nullptr)) {
  // XTEST's client library is there at run time; its headers need not be.
  xtest_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  // When the library or its symbol is absent, fakeKey_ stays null; the pointer's signature follows
  // XTestFakeKeyEvent: display, keycode, press flag, delay.
  if (xtest_)
    fakeKey_ = reinterpret_cast<int (*)(Display*, unsigned int, int, unsigned long)>(
        dlsym(xtest_, "XTestFakeKeyEvent"));
}

XDesktop::~XDesktop() {
  // manager_ is 0 before StartWindowManager and negative after a failed fork, so only a real child
  // is terminated; waitpid then reaps it so no zombie is left.
  if (manager_ > 0) {
    ::kill(manager_, SIGTERM);
    ::waitpid(manager_, nullptr, 0);
  }
  if (display_) XCloseDisplay(display_);
  if (xtest_) dlclose(xtest_);
}

// why names only the first thing absent and is left untouched when both are there.
bool XDesktop::Usable(std::string& why) const {
  if (!display_) why = "no X display";
  else if (!fakeKey_) why = "no XTEST client library";
  return display_ && fakeKey_;
}

// Reads up to 4096 items of any type without deleting the property; a missing property, a failed
// request or a format other than 32 gives an empty vector.
std::vector<unsigned long> XDesktop::Property(Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 4096, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib returns format-32 items as an array of long, one per item, so reading count unsigned
    // longs is right whatever the width of long.
    const auto* words = reinterpret_cast<const unsigned long*>(data);
    values.assign(words, words + count);
  }
  // Xlib may allocate data even when the format check fails, so it is freed on every path where it
  // was set.
  if (data) XFree(data);
  return values;
}

bool XDesktop::StartWindowManager(const std::string& program) {
  // The child runs the manager with only its path as argv[0]; _exit(127) ends a child whose exec
  // failed without running the parent's exit handlers.
  manager_ = ::fork();
  if (manager_ == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (manager_ < 0) return false;
  const Window root = DefaultRootWindow(display_);
  // EWMH managers set _NET_SUPPORTING_WM_CHECK on the root once they run, so its appearance within
  // 10 seconds counts as started.
  return WaitFor([&] { return !Property(root, "_NET_SUPPORTING_WM_CHECK").empty(); }, std::chrono::seconds(10));
}

std::vector<Window> XDesktop::Clients() {
  const auto list = Property(DefaultRootWindow(display_), "_NET_CLIENT_LIST");
  return {list.begin(), list.end()};
}

std::string XDesktop::Title(Window window) {
  char* name = nullptr;
  std::string title;
  // Only WM_NAME is read; a window without one gives an empty title.
  if (XFetchName(display_, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

Window XDesktop::Active() {
  const auto active = Property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW");
  return active.empty() ? None : static_cast<Window>(active.front());
}

// The X server's own focus record, as opposed to the manager's _NET_ACTIVE_WINDOW in Active; the
// revert mode is discarded.
Window XDesktop::KeyboardFocus() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

void XDesktop::Activate(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: no focus stealing rules
  event.xclient.data.l[1] = CurrentTime;
  // EWMH requests go to the root with both substructure masks so the manager receives them; the
  // target window travels in the event's window field.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  // XFlush only sends, so the manager may not have acted yet on return.
  XFlush(display_);
}

// Only direct children of the root are checked; a window counts when it is override-redirect,
// viewable and larger than 1x1, and the loop stops at the first one.
bool XDesktop::PopupShown() {
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  bool shown = false;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !shown; ++i) {
      XWindowAttributes a{};
      shown = XGetWindowAttributes(display_, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
              a.width > 1 && a.height > 1;
    }
  }
  if (children) XFree(children);
  return shown;
}

// Modifiers go down in the given order and up in reverse around the key, so Key("F4", {"Alt_L"})
// sends Alt_L down, F4 down, F4 up, Alt_L up.
void XDesktop::Key(const std::string& key, const std::vector<std::string>& held) {
  auto code = [&](const std::string& name) { return XKeysymToKeycode(display_, XStringToKeysym(name.c_str())); };
  for (const auto& h : held) fakeKey_(display_, code(h), True, CurrentTime);
  fakeKey_(display_, code(key), True, CurrentTime);
  fakeKey_(display_, code(key), False, CurrentTime);
  for (auto h = held.rbegin(); h != held.rend(); ++h) fakeKey_(display_, code(*h), False, CurrentTime);
  // XSync returns once the server has processed every fake event, though the clients may not have
  // handled them yet.
  XSync(display_, False);
}

}  // namespace tq::test
