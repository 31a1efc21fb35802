#include "application_scope.h"

#include <QApplication>

#include "tq/display_check.h"

namespace kolbrand {
ApplicationScope::ApplicationScope() {
  if (QCoreApplication::instance() != nullptr) {
    ready_ = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    return;
  }
  // Without a usable display Qt ends the process instead of failing.
  if (!tq::WindowDisplayAvailable()) return;
  // QApplication keeps references to these for its whole life.
  static int argc = 1;
  static char name[] = "Kolbrand";
  static char* argv[] = {name, nullptr};
  own_ = std::make_unique<QApplication>(argc, argv);
  ready_ = true;
}

ApplicationScope::~ApplicationScope() = default;

}  // namespace kolbrand
