// Advanced serial settings: checks, loading and saving, the menu handler.
#include "dlg_adv_comm_settings.h"

#include <algorithm>
#include <cctype>

#include "frm_main.h"

namespace tq {

namespace {

constexpr long kMaxCount = 999999999;

// Takes only one to nine ASCII digits, so `stol` cannot throw or overflow, and signs and spaces
// are refused. The value must then lie from `lo` to `kMaxCount`. Example: "0" fails with `lo` 1
// (Timeout) but passes with `lo` 0 (Retries), and "0005" passes as 5.
bool IsWholeNumber(const std::string& text, long lo, long& value) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  value = std::stol(text);
  return value >= lo && value <= kMaxCount;
}
bool ValidTimeout(const std::string& t) { long v = 0; return IsWholeNumber(t, 1, v); }
bool ValidRetries(const std::string& t) { long v = 0; return IsWholeNumber(t, 0, v); }
bool InList(int position, size_t size) { return position >= 0 && static_cast<size_t>(position) < size; }

// A default-built form supplies every fallback: baud position 5, timeout "5000", retries "10",
// modem 0, data bits 0, parity 2.
const TAdvCommSettingsForm kDefaults{};

// One stored position: integer within its list, else the default.
void ReadPosition(const IniStore& store, const char* key, size_t size, int& out,
                  std::vector<std::string>& warnings) {
  const auto stored = store.Read("Default", key);
  // A missing key says nothing and leaves `out` at the default `ReadSerialSettings` put there.
  if (!stored) return;
  long v = 0;
  // Example: a stored BaudRate "6" passes the digit check but not `InList` against six rates, so
  // the warning names the default 5.
  if (IsWholeNumber(*stored, 0, v) && InList(static_cast<int>(v), size)) {
    out = static_cast<int>(v);
    return;
  }
  warnings.push_back("Warning: stored serial setting " + std::string(key) + " \"" + *stored +
                     "\" is not valid; using the default " + std::to_string(out));
}

void ReadCount(const IniStore& store, const char* key, bool (*valid)(const std::string&),
               std::string& out, std::vector<std::string>& warnings) {
  const auto stored = store.Read("Default", key);
  if (!stored) return;
  // The stored text is kept as it stands, so "0005" stays "0005" in the form.
  if (valid(*stored)) {
    out = *stored;
    return;
  }
  warnings.push_back("Warning: stored serial setting " + std::string(key) + " \"" + *stored +
                     "\" is not valid; using the default " + out);
}

}  // namespace

std::string SerialSettingsErrorText(SerialSettingsError error) {
  switch (error) {
    case SerialSettingsError::None: return "";
    case SerialSettingsError::BaudRate: return "Please choose a baud rate from the list.";
    case SerialSettingsError::Timeout:
      return "Timeout must be a whole number of polls from 1 to 999999999.";
    case SerialSettingsError::Retries: return "Retries must be a whole number from 0 to 999999999.";
    case SerialSettingsError::ModemType: return "Please choose the modem type YModem or XModem.";
    case SerialSettingsError::DataBits: return "Please choose 7 or 8 data bits.";
    case SerialSettingsError::Parity: return "Please choose the parity none, odd or even.";
  }
  return "";
}

// Checks run in field order and only the first failure is returned, so a bad baud rate hides a bad
// timeout.
SerialSettingsError ValidateSerialSettings(const TAdvCommSettingsForm& f) {
  if (!InList(f.cbBaudRate, kBaudRates.size())) return SerialSettingsError::BaudRate;
  if (!ValidTimeout(f.edTimeOut)) return SerialSettingsError::Timeout;
  if (!ValidRetries(f.edRetries)) return SerialSettingsError::Retries;
  if (!InList(f.rgrpModem, kModemTypes.size())) return SerialSettingsError::ModemType;
  if (!InList(f.rgrpDataBits, kDataBits.size())) return SerialSettingsError::DataBits;
  if (!InList(f.rgrpParity, kParities.size())) return SerialSettingsError::Parity;
  return SerialSettingsError::None;
}

void ReadSerialSettings(const IniStore& store, TAdvCommSettingsForm& form,
                        std::vector<std::string>& warnings) {
  // Defaults go in first, so a key missing from the file gives its default and not whatever the
  // form held before.
  form.cbBaudRate = kDefaults.cbBaudRate;
  form.edTimeOut = kDefaults.edTimeOut;
  form.edRetries = kDefaults.edRetries;
  form.rgrpModem = kDefaults.rgrpModem;
  form.rgrpDataBits = kDefaults.rgrpDataBits;
  form.rgrpParity = kDefaults.rgrpParity;
  ReadPosition(store, "BaudRate", kBaudRates.size(), form.cbBaudRate, warnings);
  ReadCount(store, "Timeout", ValidTimeout, form.edTimeOut, warnings);
  ReadCount(store, "Retries", ValidRetries, form.edRetries, warnings);
  ReadPosition(store, "ModemType", kModemTypes.size(), form.rgrpModem, warnings);
  ReadPosition(store, "DataBits", kDataBits.size(), form.rgrpDataBits, warnings);
  ReadPosition(store, "Parity", kParities.size(), form.rgrpParity, warnings);
}

// Positions are stored as integers and counts as their text. Any write may throw `IniError`, and
// then the keys before it have already been handed to the store.
void WriteSerialSettings(IniStore& store, const TAdvCommSettingsForm& f) {
  store.WriteInteger("Default", "BaudRate", f.cbBaudRate);
  store.WriteString("Default", "Timeout", f.edTimeOut);
  store.WriteString("Default", "Retries", f.edRetries);
  store.WriteInteger("Default", "ModemType", f.rgrpModem);
  store.WriteInteger("Default", "DataBits", f.rgrpDataBits);
  store.WriteInteger("Default", "Parity", f.rgrpParity);
}

void TMainForm::LoadSerialSettings() {
  std::vector<std::string> warnings;
  // Reads the file each time the dialog opens, so it shows what is stored; warnings go to the log,
  // not a box.
  ReadSerialSettings(IniCtrlMain, AdvCommSettingsForm, warnings);
  for (const auto& w : warnings) LogLine(w);
}

void TMainForm::dxbrbtnAdvancedCommunicationSettings1Click() {
  // The order matters: load, then `FormShow` resets OK, the default button and the result, then
  // the host runs the dialog and sets `modalResult`. Anything but Ok leaves the file untouched.
  LoadSerialSettings();
  AdvCommSettingsForm.FormShow();
  host_->ShowAdvancedCommSettings();
  if (AdvCommSettingsForm.modalResult != ModalResult::Ok) return;
  // The dialog refuses bad values itself; a view that let one through
  // must not store it.
  const auto error = ValidateSerialSettings(AdvCommSettingsForm);
  if (error != SerialSettingsError::None) {
    ShowMessageBox(SerialSettingsErrorText(error), MsgIcon::Error);
    return;
  }
  // A failed write is shown in a box instead of ending the handler.
  try {
    WriteSerialSettings(IniCtrlMain, AdvCommSettingsForm);
  } catch (const IniError& e) {
    ShowMessageBox(std::string("The serial settings were not saved: ") + e.what(), MsgIcon::Error);
  }
}

}  // namespace tq
