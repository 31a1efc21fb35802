/*
 * Turns a serial run's settings into a RunSettings value. The values come from the advanced
 * settings dialog's control positions and texts, or, in batch mode, from [Default] of the settings
 * file. Both sources are held as text, so they go through the same parsing and range checks, and
 * the first bad value returns a message in place of settings. ReadEngineWaits reads the two loader
 * waits from the installation's [Serial] section separately, passing the struct's defaults as
 * fallbacks.
 */
#include "run_settings.h"

#include <charconv>
#include <optional>

#include "frm_main.h"

namespace tq::serial {

namespace {

// Indexed by the dialog's baud combo position. The file default "5" selects "19200".
constexpr const char* kBaudRates[] = {"300", "600", "2400", "4800", "9600", "19200"};
constexpr int kBaudCount = static_cast<int>(std::size(kBaudRates));

// Trims spaces and tabs at both ends and skips one leading '+'. Any character left unparsed fails.
// Examples: " +12 " gives 12, "-3" gives -3, and "12a", "" or "  " give no value.
std::optional<long> ParseNumber(const std::string& text) {
  std::size_t b = text.find_first_not_of(" \t");
  std::size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  long value = 0;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

// The dialog's values as positions and texts.
struct DialogValues {
  // Held as strings so both sources share one parsing path.
  std::string baudPosition, timeout, retries, modem, dataBits, parity;
};

DialogValues FromDialog(const TAdvCommSettingsForm& d) {
  // Control positions become decimal text; the time-out and retries edits are already text.
  return {std::to_string(d.cbBaudRate), d.edTimeOut,
          d.edRetries,                  std::to_string(d.rgrpModem),
          std::to_string(d.rgrpDataBits), std::to_string(d.rgrpParity)};
}

DialogValues FromSettingsFile(const IniStore& ini) {
  // Fallbacks: baud position 5 (19200), modem 0 (1024-byte blocks), data bits 0 (7) and parity 2
  // (Even).
  return {ini.ReadString("Default", "BaudRate", "5"), ini.ReadString("Default", "Timeout", "5000"),
          ini.ReadString("Default", "Retries", "10"), ini.ReadString("Default", "ModemType", "0"),
          ini.ReadString("Default", "DataBits", "0"), ini.ReadString("Default", "Parity", "2")};
}

std::string NotANumber(const char* what, const std::string& text) {
  return std::string(what) + " setting '" + text + "' is not a number.";
}
std::string NotInList(const char* what, const std::string& text) {
  return std::string(what) + " setting '" + text + "' is not one of its choices.";
}

}  // namespace

std::variant<RunSettings, std::string> ReadRunSettings(const TMainForm& form) {
  const DialogValues v =
      form.FBatchMode ? FromSettingsFile(form.IniCtrlMain) : FromDialog(form.AdvCommSettingsForm);
  RunSettings s;

  // The COM port always comes from the main form's combo text, in batch mode too.
  const auto com = ParseNumber(form.cbCOMPort.Text());
  if (!com) return NotANumber("COM port", form.cbCOMPort.Text());
  if (*com < 1 || *com > 255) return NotInList("COM port", form.cbCOMPort.Text());
  s.comPort = static_cast<int>(*com);

  const auto baud = ParseNumber(v.baudPosition);
  if (!baud) return NotANumber("Baud rate", v.baudPosition);
  if (*baud < 0 || *baud >= kBaudCount) return NotInList("Baud rate", v.baudPosition);
  // The re-parse cannot fail: every table entry is plain digits and the position was
  // range-checked.
  s.baud = static_cast<int>(*ParseNumber(kBaudRates[*baud]));

  const auto timeout = ParseNumber(v.timeout);
  if (!timeout) return NotANumber("Timeout", v.timeout);
  // Only the low 16 bits are kept: 70000 gives 4464 and -1 gives 65535.
  s.replyTimeout = static_cast<uint16_t>(static_cast<unsigned long>(*timeout) & 0xFFFF);

  const auto retries = ParseNumber(v.retries);
  if (!retries) return NotANumber("Retries", v.retries);
  // Capped at one million. Zero or negative counts pass through unchanged, and SendFrame's loop
  // then makes no send.
  s.retries = *retries > 1000000 ? 1000000 : static_cast<int>(*retries);

  const auto modem = ParseNumber(v.modem);
  if (!modem) return NotANumber("Modem type", v.modem);
  if (*modem != 0 && *modem != 1) return NotInList("Modem type", v.modem);
  // Modem 1 gives 128-byte blocks, which the transfer sends without a header block.
  s.blockSize = *modem == 1 ? 128 : 1024;

  const auto dataBits = ParseNumber(v.dataBits);
  if (!dataBits) return NotANumber("Data bits", v.dataBits);
  if (*dataBits != 0 && *dataBits != 1) return NotInList("Data bits", v.dataBits);
  // Data bits and parity apply only to the first, wake-up opening of the port.
  s.wakeDataBits = *dataBits == 1 ? 8 : 7;

  const auto parity = ParseNumber(v.parity);
  if (!parity) return NotANumber("Parity", v.parity);
  if (*parity < 0 || *parity > 2) return NotInList("Parity", v.parity);
  s.wakeParity = *parity == 0 ? PortParity::None : *parity == 1 ? PortParity::Odd : PortParity::Even;
  return s;
}

EngineWaits ReadEngineWaits(const TMainForm& form) {
  EngineWaits w;
  w.afterWakeAnswer = form.Installation().GetInt("Serial", "WakeAnswerWaitMs", w.afterWakeAnswer);
  w.beforePortSwitch = form.Installation().GetInt("Serial", "PortSwitchWaitMs", w.beforePortSwitch);
  // A negative configured wait is raised to zero.
  if (w.afterWakeAnswer < 0) w.afterWakeAnswer = 0;
  if (w.beforePortSwitch < 0) w.beforePortSwitch = 0;
  return w;
}

}  // namespace tq::serial
