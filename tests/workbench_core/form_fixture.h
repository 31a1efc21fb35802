#pragma once
// A main window over a private copy of the delivered folder, with a host
// that records message boxes and can fire the user's events from the pump.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frm_main.h"
#include "install_tree.h"
#include "tq/aes_crypt.h"

namespace tq::test {

class ScriptedHost : public IFormHost {
 public:
  void ProcessMessages() override {
    ++pumps;
    if (onPump) {
      auto event = std::move(onPump);
      onPump = nullptr;
      event();
    }
  }
  void MessageBox(const std::string& text, MsgIcon) override { boxes.push_back(text); }
  void CloseWindow() override { ++closeRequests; }

  std::function<void()> onPump;  // fired once, at the next pump
  int pumps = 0;
  int closeRequests = 0;
  std::vector<std::string> boxes;
};

class FormTest : public ::testing::Test {
 protected:
  FormTest() : tree(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  TMainForm& Form() {
    if (!form) {
      form = std::make_unique<TMainForm>(tree.Folder(), &host);
      form->SetSoundPlayer(&sounds);
    }
    return *form;
  }
  std::string Setting(const std::string& section, const std::string& key) {
    return IniStore(tree.SettingsFile()).ReadString(section, key, "<missing>");
  }
  static std::string Encrypted(const std::string& plain) {
    return *EncryptToHex(*AesKey::FromHex(kTestKey), plain).text;
  }

  InstallTree tree;
  ScriptedHost host;
  TraceSoundPlayer sounds;
  std::unique_ptr<TMainForm> form;
};

inline constexpr const char* kRunRefusal =
    "Cannot close while flashing.\nPlease first press cancel, however,\ndevice may be left unusable.";

}  // namespace tq::test
