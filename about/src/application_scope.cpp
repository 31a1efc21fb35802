#include "application_scope.h"

#include <QApplication>
#include <cstdlib>

namespace kolbrand {
namespace {

// Without a platform Qt ends the process instead of failing, so look first.
bool DisplayAvailable() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

ApplicationScope::ApplicationScope() {
  if (QCoreApplication::instance() != nullptr) {
    ready_ = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    return;
  }
  if (!DisplayAvailable()) return;
  // QApplication keeps references to these for its whole life.
  static int argc = 1;
  static char name[] = "Kolbrand";
  static char* argv[] = {name, nullptr};
  own_ = std::make_unique<QApplication>(argc, argv);
  ready_ = true;
}

ApplicationScope::~ApplicationScope() = default;

}  // namespace kolbrand
