#pragma once
// Marks a run in progress for the duration of a handler. Nested calls that a
// road makes itself (Verify, the second pass) stack on the same guard depth.
#include "frm_main.h"

namespace tq {

class RunGuard {
 public:
  RunGuard(TMainForm& form, Sender sender) : form_(form), sender_(sender) { ++form_.runDepth_; }
  ~RunGuard() { --form_.runDepth_; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  bool Allowed() const { return true; }
  bool Outermost() const { return form_.runDepth_ == 1; }
  Sender sender() const { return sender_; }

 private:
  TMainForm& form_;
  Sender sender_;
};

}  // namespace tq
