#pragma once
// Marks a run in progress for the duration of a handler: while it lasts the
// user's Begin, Verify, model change and Close are refused (TMainForm::User*
// and FormClose); the nested calls a road makes itself (Verify, the second
// pass) stack on it. An exception that escapes the outermost run puts the
// window back to idle.
#include <exception>

#include "frm_main.h"

namespace tq {

class RunGuard {
 public:
  RunGuard(TMainForm& form, Sender sender)
      : form_(form),
        sender_(sender),
        uncaught_(std::uncaught_exceptions()),
        beginWasEnabled_(form.btnBegin.enabled),
        verifyWasEnabled_(form.btnVerify.enabled) {
    ++form_.runDepth_;
    // A Cancel of an earlier run counts for no later one; a batch job's stop
    // signal before its run must still count.
    if (form_.runDepth_ == 1 && !form_.FBatchMode) form_.FCancelRequested = false;
    // Help > About opens a modal loop of its own: never beneath a run.
    form_.mnuAbout.enabled = false;
  }
  ~RunGuard() {
    --form_.runDepth_;
    if (form_.runDepth_ == 0) {
      form_.mnuAbout.enabled = !form_.btnCancel.enabled;
      form_.CloseRunNotice();
    }
    if (form_.runDepth_ == 0 && std::uncaught_exceptions() > uncaught_) {
      form_.TimerEnabled = false;
      form_.SetBusyState(false);
      form_.btnBegin.enabled = beginWasEnabled_;
      form_.btnVerify.enabled = verifyWasEnabled_;
    }
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  bool Outermost() const { return form_.runDepth_ == 1; }
  Sender sender() const { return sender_; }

 private:
  TMainForm& form_;
  Sender sender_;
  int uncaught_;
  bool beginWasEnabled_;
  bool verifyWasEnabled_;
};

// Shows the hourglass for a scope and puts back the cursor it found, also
// when a road throws.
class HourglassCursor {
 public:
  explicit HourglassCursor(TMainForm& form) : form_(form), saved_(form.Cursor) {
    form_.Cursor = ScreenCursor::Hourglass;
  }
  ~HourglassCursor() { form_.Cursor = saved_; }
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;

 private:
  TMainForm& form_;
  ScreenCursor saved_;
};

}  // namespace tq
