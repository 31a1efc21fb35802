#pragma once
// What the core asks of whoever shows it: the Qt window, or a batch run
// with no window at all.
#include <string>

namespace tq {

enum class MsgIcon { Error, Warning, Information, Confirmation };

class IFormHost {
 public:
  virtual ~IFormHost() = default;
  // The message pump of every run: the view syncs itself from the form's
  // state and processes pending events; a batch run does nothing here.
  virtual void ProcessMessages() = 0;
  // A modal box with an OK button. Only the window shows one; in a batch run
  // the form logs the text instead and never calls this.
  virtual void MessageBox(const std::string& text, MsgIcon icon) = 0;
  // The same box shown without holding the caller: it returns at once and
  // the box stays until the user closes it. Hosts without a window of
  // their own show it as the modal box.
  virtual void NoticeBox(const std::string& text, MsgIcon icon) { MessageBox(text, icon); }
  // Closes that box, if it is still up: what it said held for the run that
  // has now ended.
  virtual void CloseNoticeBox() {}
  // Opens the flash-file dialog; returns false when the user cancels.
  virtual bool ExecuteOpenDialog(std::string& /*path*/) { return false; }
  // Help > About, the two dialogs of the Options menu.
  virtual void ShowAdvancedCommSettings() {}
  virtual void ShowAvailableModels() {}
  // File > Exit: close the window as the user would (FormClose runs).
  virtual void CloseWindow() {}
};

// A host without a window: the pump does nothing, boxes are never shown.
class NullFormHost : public IFormHost {
 public:
  void ProcessMessages() override {}
  void MessageBox(const std::string&, MsgIcon) override {}
};

}  // namespace tq
