#pragma once
// One Kolbrand per test process, shown through ShowAboutW inside a host
// QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <memory>

#include "kolbrand_library.h"
#include "ui_script.h"

namespace tq::test {

inline std::filesystem::path BuiltKolbrand() { return std::filesystem::path(TQ_BIN_DIR) / "Kolbrand.so"; }

template <class W = QWidget>
W* Child(QWidget* window, const char* name) {
  return window ? window->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

inline void UseOffscreenPlatform() { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }

class HostApplication {
 public:
  HostApplication() {
    UseOffscreenPlatform();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }

 private:
  int argc_ = 1;
  char name_[16] = "about_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace tq::test
