#pragma once
// SIGINT and SIGTERM as the Cancel of a batch run: while an instance lives
// the signals only raise a flag that the serial road polls (unless the
// program's batch stop handlers are in place, whose flag it then polls).
#include <csignal>

namespace tq::serial {

class BatchInterrupt {
 public:
  explicit BatchInterrupt(bool active);
  ~BatchInterrupt();
  BatchInterrupt(const BatchInterrupt&) = delete;
  BatchInterrupt& operator=(const BatchInterrupt&) = delete;
  static bool Raised();

 private:
  bool active_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

}  // namespace tq::serial
