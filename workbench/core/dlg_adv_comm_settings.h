#pragma once
// The advanced serial settings dialog (TAdvCommSettingsForm): the values the
// serial road reads when it opens the port, their checks, and their keys in
// [Default] of the settings file.
#include <array>
#include <string>
#include <vector>

#include "dlg_editor_base.h"
#include "tq/ini_store.h"

namespace tq {

inline constexpr std::array<const char*, 6> kBaudRates = {"300",  "600",  "2400",
                                                          "4800", "9600", "19200"};
inline constexpr std::array<const char*, 2> kModemTypes = {"YModem", "XModem"};
inline constexpr std::array<const char*, 2> kDataBits = {"7", "8"};
inline constexpr std::array<const char*, 3> kParities = {"none", "odd", "even"};

struct TAdvCommSettingsForm : TDlgEditorBaseForm {
  TAdvCommSettingsForm() { Caption = lblTitleText = "Advanced Serial Communications"; }

  int cbBaudRate = 5;  // position in kBaudRates
  std::string edTimeOut = "5000";
  std::string edRetries = "10";
  int rgrpModem = 0;     // 0 YModem, 1 XModem
  int rgrpDataBits = 0;  // 0 seven bits, 1 eight bits
  int rgrpParity = 2;    // 0 none, 1 odd, 2 even

  // The change event of every control: OK is enabled, and from then on
  // Enter presses it.
  void OnChange() {
    btnOk.enabled = true;
    defaultButton = DefaultButton::Ok;
  }
};

enum class SerialSettingsError { None, BaudRate, Timeout, Retries, ModemType, DataBits, Parity };
std::string SerialSettingsErrorText(SerialSettingsError error);

// Non-numeric texts and positions outside their lists would end a serial run
// without a word; they are refused here instead.
SerialSettingsError ValidateSerialSettings(const TAdvCommSettingsForm& form);

// Reads the six keys. A stored value that is not valid gives that key's
// default, and a line saying so is added to warnings.
void ReadSerialSettings(const IniStore& store, TAdvCommSettingsForm& form,
                        std::vector<std::string>& warnings);
// Writes all six keys, unchanged ones included.
void WriteSerialSettings(IniStore& store, const TAdvCommSettingsForm& form);

}  // namespace tq
