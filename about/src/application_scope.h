#pragma once
// The library may be called from a Qt Widgets program (Torquelle) or from a
// host with no Qt at all: it uses the host's QApplication when there is one
// and otherwise runs one of its own for the length of the call.
#include <memory>

class QApplication;

namespace kolbrand {

class ApplicationScope {
 public:
  ApplicationScope();
  ~ApplicationScope();
  ApplicationScope(const ApplicationScope&) = delete;
  ApplicationScope& operator=(const ApplicationScope&) = delete;

  // False when windows cannot be shown: the host runs a non-GUI Qt
  // application, or there is no display to start one on.
  bool Ready() const { return ready_; }

 private:
  std::unique_ptr<QApplication> own_;
  bool ready_ = false;
};

}  // namespace kolbrand
