/*
 * Builds the window's core on top of a fresh test folder. The constructor starts the loopback
 * instrument inside that folder and writes the installation and settings files into a program
 * folder. It then makes the form on that folder with the hook host and the sound tracer, and fills
 * in the connection fields. Tests drive the form directly and read its status lines back through
 * the log helpers.
 */
#pragma once
// The window's core (no display) pointed at a loopback instrument, with the
// instrument's waits shortened.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frm_main.h"
#include "ftp_instrument_launcher.h"
#include "ftp_test_folder.h"
#include "tq/ini_store.h"

namespace tq::test {

// A host whose message pump runs a test's hook, as Cancel would run inside
// a transfer; it also keeps the boxes it was asked to show.
class HookHost : public IFormHost {
 public:
  void ProcessMessages() override {
    // Counted on every pump and never reset, so a hook can act after a set number of pumps.
    ++pumps;
    if (onPump) onPump();
  }
  // Boxes are kept as text instead of shown, so a test can check which ones came up.
  void MessageBox(const std::string& text, MsgIcon) override { boxes.push_back(text); }
  std::function<void()> onPump;
  int pumps = 0;
  std::vector<std::string> boxes;
};

class FtpFormFixture {
 public:
  explicit FtpFormFixture(sim::FtpInstrumentOptions options = {}, bool passive = false)
      : instrument_(folder_ / "instrument", options) {
    const auto program = folder_ / "program";
    std::filesystem::create_directories(program);
    // Both files are written before the form is built on the program folder.
    IniStore installation(program / "Installation.ini");
    installation.WriteInteger("FTP", "IdleTimeoutMs", 800);
    installation.WriteInteger("FTP", "ShortIdleTimeoutMs", 800);
    installation.WriteInteger("FTP", "ErasePollMs", 20);
    IniStore(program / "Torquelle.ini").WriteBool("FTP", "Passive", passive);
    form = std::make_unique<TMainForm>(program, &host);
    form->SetSoundPlayer(&sounds);
    form->edtIPAddress.caption = "127.0.0.1";
    form->edtFTPPort.caption = std::to_string(instrument_.Port());
    form->edtUserName.caption = "admin";
    form->edtPassword.caption = options.password;
    std::filesystem::create_directories(folder_ / "work");
    form->FWorkFolder = (folder_ / "work").string() + "/";
  }

  sim::FtpInstrument& Instrument() { return instrument_; }
  const TestFolder& Folder() const { return folder_; }
  std::string Log() const {
    std::string all;
    for (const auto& l : form->redStatus.lines) all += l + "\n";
    return all;
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : form->redStatus.lines)
      if (l == line) return true;
    return false;
  }
  int Count(const std::string& line) const {
    int n = 0;
    // Counts only exact whole-line matches; each match adds the bool as 1.
    for (const auto& l : form->redStatus.lines) n += l == line;
    return n;
  }

  HookHost host;
  TraceSoundPlayer sounds;
  std::unique_ptr<TMainForm> form;

 private:
  // Declared before instrument_, so it is initialised first and exists when the constructor starts
  // the instrument inside it.
  TestFolder folder_;
  sim::FtpInstrument instrument_;
};

}  // namespace tq::test
