// Shows the serial settings dialog on a real X display and reads, as a
// window manager does, what it asks for: the decorations and functions of
// _MOTIF_WM_HINTS and the size range of WM_NORMAL_HINTS. Prints both; exit
// code 0 when a title, a border and a close box (with the window menu that
// Qt gives every close box) at one fixed size are all it asks for, 1 when
// it asks for more or less, 2 when they could not be read.
// With "under-window-manager <program>" it first starts that window manager
// and reads what the manager then allows the dialog (_NET_WM_ALLOWED_ACTIONS):
// exit code 0 when closing and moving are allowed and maximizing and
// resizing are not. Whether minimizing is allowed is printed, not checked:
// openbox offers it to every dialog whatever the hints say.
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dlg_adv_comm_settings_view.h"

namespace {

// The Motif hints' fields and bits, as window managers read them.
enum : uint32_t { kHintsFunctions = 1, kHintsDecorations = 2 };
enum : uint32_t {
  kFuncAll = 1, kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32
};
enum : uint32_t {
  kDecorAll = 1, kDecorBorder = 2, kDecorResizeH = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32,
  kDecorMaximize = 64
};
// WM_NORMAL_HINTS: flags, then x, y, width, height, min and max size.
enum : uint32_t { kMinSize = 16, kMaxSize = 32 };

std::vector<uint32_t> Property(xcb_connection_t* x, xcb_window_t window, xcb_atom_t atom) {
  std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 32), nullptr),
      &free);
  if (!reply || reply->format != 32) return {};
  const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return {words, words + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_atom_t Atom(xcb_connection_t* x, const std::string& name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
      &free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string Bits(uint32_t value, const std::vector<std::pair<uint32_t, const char*>>& names) {
  std::string out;
  for (const auto& [bit, name] : names)
    if ((value & bit) != 0) out += std::string(out.empty() ? "" : " ") + name;
  return out.empty() ? "none" : out;
}

// Asks until the answer is not empty or the time is up.
std::vector<uint32_t> AwaitProperty(xcb_connection_t* x, xcb_window_t window, xcb_atom_t atom, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    auto value = Property(x, window, atom);
    if (!value.empty() || clock.elapsed() > limitMs) return value;
    QTest::qWait(20);
  }
}

std::string AtomName(xcb_connection_t* x, xcb_atom_t atom) {
  std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> reply(
      xcb_get_atom_name_reply(x, xcb_get_atom_name(x, atom), nullptr), &free);
  if (!reply) return "?";
  return {xcb_get_atom_name_name(reply.get()), static_cast<size_t>(xcb_get_atom_name_name_length(reply.get()))};
}

// What the window manager allows the dialog, as the names of its actions.
// A window mapped while the manager is still starting can be passed over by
// it for good, although it already answers as the running manager; such a
// window is mapped again until the manager takes it.
int CheckAllowedActions(xcb_connection_t* x, QWidget& dialog) {
  const auto window = static_cast<xcb_window_t>(dialog.winId());
  std::vector<uint32_t> actions;
  for (int attempt = 0; attempt < 8 && actions.empty(); ++attempt) {
    if (attempt > 0) {
      dialog.hide();
      QTest::qWait(50);
      dialog.show();
    }
    actions = AwaitProperty(x, window, Atom(x, "_NET_WM_ALLOWED_ACTIONS"), 2000);
  }
  std::vector<std::string> names;
  for (uint32_t atom : actions) names.push_back(AtomName(x, atom));
  std::string shown;
  for (const auto& n : names) shown += (shown.empty() ? "" : " ") + n;
  std::printf("allowed: %s\n", shown.c_str());
  auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  const bool asked = has("_NET_WM_ACTION_CLOSE") && has("_NET_WM_ACTION_MOVE") &&
                     !has("_NET_WM_ACTION_MAXIMIZE_HORZ") && !has("_NET_WM_ACTION_MAXIMIZE_VERT") &&
                     !has("_NET_WM_ACTION_RESIZE");
  std::fflush(stdout);
  return names.empty() ? 2 : asked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool underManager = argc == 3 && std::string(argv[1]) == "under-window-manager";
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  QProcess manager;
  if (underManager) {
    manager.start(QString::fromLocal8Bit(argv[2]), {});
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    if (!manager.waitForStarted() || AwaitProperty(x, root, Atom(x, "_NET_SUPPORTING_WM_CHECK"), 10000).empty()) {
      std::fprintf(stderr, "the window manager did not start\n");
      return 2;
    }
  }
  tq::TAdvCommSettingsForm state;
  tq::DlgAdvCommSettings dialog(state, nullptr);
  dialog.setWindowModality(Qt::ApplicationModal);  // as it is shown
  dialog.show();
  if (underManager) {
    const int result = CheckAllowedActions(x, dialog);
    xcb_disconnect(x);
    manager.terminate();
    if (!manager.waitForFinished(5000)) manager.kill();
    return result;
  }
  if (!QTest::qWaitForWindowExposed(&dialog)) {
    std::fprintf(stderr, "the dialog was never shown\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(dialog.winId());
  const auto motif = Property(x, window, Atom(x, "_MOTIF_WM_HINTS"));
  const auto normal = Property(x, window, XCB_ATOM_WM_NORMAL_HINTS);
  xcb_disconnect(x);
  if (motif.size() < 3 || normal.size() < 9) {
    std::fprintf(stderr, "hints missing: %zu Motif words, %zu size words\n", motif.size(), normal.size());
    return 2;
  }
  const uint32_t flags = motif[0], functions = motif[1], decorations = motif[2];
  std::printf("hints: %s\n", Bits(flags, {{kHintsFunctions, "functions"}, {kHintsDecorations, "decorations"}}).c_str());
  std::printf("functions: %s\n", Bits(functions, {{kFuncAll, "all"}, {kFuncResize, "resize"}, {kFuncMove, "move"},
                                                  {kFuncMinimize, "minimize"}, {kFuncMaximize, "maximize"},
                                                  {kFuncClose, "close"}}).c_str());
  std::printf("decorations: %s\n",
              Bits(decorations, {{kDecorAll, "all"}, {kDecorBorder, "border"}, {kDecorResizeH, "resize-handles"},
                                 {kDecorTitle, "title"}, {kDecorMenu, "menu"}, {kDecorMinimize, "minimize"},
                                 {kDecorMaximize, "maximize"}}).c_str());
  std::printf("size: min %ux%u, max %ux%u, shown %dx%d\n", normal[5], normal[6], normal[7], normal[8], dialog.width(),
              dialog.height());
  const bool decorationsAsked = (flags & kHintsDecorations) && (decorations & kDecorTitle) &&
                                (decorations & kDecorBorder) &&
                                !(decorations & (kDecorAll | kDecorMinimize | kDecorMaximize));
  const bool functionsAsked = (flags & kHintsFunctions) && (functions & kFuncClose) && (functions & kFuncMove) &&
                              !(functions & (kFuncAll | kFuncMinimize | kFuncMaximize));
  const bool fixedSize = (normal[0] & kMinSize) && (normal[0] & kMaxSize) && normal[5] == normal[7] &&
                         normal[6] == normal[8] && static_cast<int>(normal[5]) == dialog.width() &&
                         static_cast<int>(normal[6]) == dialog.height();
  std::fflush(stdout);
  return decorationsAsked && functionsAsked && fixedSize ? 0 : 1;
}
