#pragma once
// A virtual X desktop as a user meets it: a window manager, the programs'
// top-level windows as the manager lists them, and real key presses sent
// through the X server's XTEST extension, so they reach the window manager
// and the programs exactly as typed keys do.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tq::test {

class XDesktop {
 public:
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // False (with why) when there is no display or no XTEST.
  bool Usable(std::string& why) const;
  // Starts the window manager and waits until it runs.
  bool StartWindowManager(const std::string& program);

  // The managed top-level windows, as the manager lists them.
  std::vector<Window> Clients();
  std::string Title(Window window);
  Window Active();
  // The window that has the X keyboard focus.
  Window KeyboardFocus();
  // Asks the manager to activate the window, as a task bar does.
  void Activate(Window window);
  // Whether a menu or another unmanaged popup is up.
  bool PopupShown();

  // Presses and releases the key named by its keysym ("F4", "b", "Escape"),
  // with the modifiers held ("Alt_L").
  void Key(const std::string& key, const std::vector<std::string>& held = {});

 private:
  std::vector<unsigned long> Property(Window window, const char* name);
  Display* display_ = nullptr;
  void* xtest_ = nullptr;
  int (*fakeKey_)(Display*, unsigned int, int, unsigned long) = nullptr;
  pid_t manager_ = 0;
};

}  // namespace tq::test
