// Model catalogue: what choosing a model sets, and the last file per model.
#include "model_catalogue.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frm_main.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// The filter of model index 8, in description|masks pairs: the first pair's mask list joins the
// masks of every later pair except the last, so one entry offers all kinds but the archive, and
// each later pair narrows to one kind.
constexpr const char* kFilter8600 =
    "Brenvik 8600 Files (*.BIN,*.PMAP,*.BLBIN,*.WEBI,*.BRF,*.BDF)|"
    "B8600*.BIN;BootImage.bin;*.pmap;ProtocolMap.bin;*.blbin;LogicController.bin;*.webi;"
    "WebImage.bin;*.brf|"
    "Brenvik 8600 Flash File (*.BIN)|B8600*.BIN;BootImage.bin|"
    "Brenvik 8600 Protocol Map File (*.PMAP)|*.pmap;ProtocolMap.bin|"
    "Brenvik 8600 Brenvik Logic File (*.BLBIN)|*.blbin;LogicController.bin|"
    "Brenvik 8600 Web Image File (*.WEBI)|*.webi;WebImage.bin|"
    "Brenvik 8600 Configuration Restore File (*.BRF)|*.brf|"
    "Brenvik 8600 Archive (*.BDF)|*.bdf";

// One row per model index, in list order. A row's position is its index, so kModel8600 (8),
// kModelY7 (13), the Is*Model ranges and the display names in run_control.cpp all depend on this
// order; a seventeenth row would not compile against kModelCount.
constexpr std::array<ModelRow, kModelCount> kModels{{
    {"470", "Brenvik", "B70", "470 Flash File (*.B70)|*.B70", "470_flash.rtf"},
    {"471", "Brenvik", "B71", "471 Flash File (*.B71)|*.B71", "471_flash.rtf"},
    {"480", "Brenvik", "B80", "480 Flash File (*.B80)|*.B80", "480_flash.rtf"},
    {"481", "Brenvik", "B81", "481 Flash File (*.B81)|*.B81", "481_flash.rtf"},
    {"7200", "Brenvik", "HEX", "Brenvik 7200 Flash File (*.HEX)|B7200*_1_*.HEX", "7200_flash.rtf"},
    {"7300", "Brenvik", "HEX", "Brenvik 7300 Flash File (*.HEX)|B7300_EFM*_1_*.HEX",
     "7300_flash.rtf"},
    {"7300W", "Brenvik", "HEX", "Brenvik 7300 (Wireless) Flash File (*.HEX)|B7300W_EFM*_1_*.HEX",
     "7300W_flash.rtf"},
    {"7400", "Brenvik", "HEX", "Brenvik 7400 Flash File (*.HEX)|B7400*_1_*.HEX", "7400_flash.rtf"},
    {"8600", "Brenvik", "BIN", kFilter8600, "8600_flash.rtf"},
    {"Ravix", "Ravix", "HEX", "Ravix Flash File (*.HEX)|Ravix*_1_*.HEX", "Ravix_flash.rtf"},
    {"Halvo+", "Welmot Halvo+", "HEX", "Halvo+ Flash File (*.HEX)|Halvo+*_1_*.HEX",
     "Halvo+_flash.rtf"},
    {"WX400", "Brenvik", "HEX", "Wexol 400 Flash File (*.HEX)|W400*_1_*.HEX", "WX400_flash.rtf"},
    {"QN100", "Brenvik", "HEX", "Quenta 100 Plus Flash File (*.HEX)|QN100P*_1_*.HEX",
     "QN100Plus_flash.rtf"},
    {"Y7", "Brenvik", "RUN", "Y7 Files (*.RUN)|*.RUN", "Y7_flash.rtf"},
    {"Dorvex Display", "Brenvik", "BIN",
     "DORVEX Lumira Display Files (*.BIN)|DorvexMeterWS_*.BIN", "DORVEXDisplay_flash.rtf"},
    {"490", "490", "HEX", "490 Flash File (*.HEX)|490*_1_*.HEX", "490_flash.rtf"},
}};

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes
// above 127 give where char is signed.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Example: "img.b80" against "*.B80". The '*' is recorded with starN 0. Then '.' fails against
// 'i', 'm' and 'g', and each time the star takes one more character. At n 3 the rest ".b80"
// matches ".B80" folded, and both reach their ends.
bool WildcardMatch(std::string_view name, std::string_view mask) {
  // Iterative match with backtracking to the last '*'.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      // Backtrack: the latest star swallows one more name character and the mask resumes just
      // after it.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Only trailing stars may remain, so an empty name matches an empty or all-star mask, and an
  // empty mask matches only an empty name.
  return m == mask.size();
}

// The whole file, or "" when it cannot be read.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(std::istreambuf_iterator<char>(in), {});
  // An empty file gives "" exactly as one that cannot be opened does, so the pane shows both the
  // same way.
  return in.bad() ? std::string() : text;
}

}  // namespace

// USB and FTP indices are checked first, then Y7 (13). Indices 0-3 and anything outside 0-15 alike
// fall through to Serial.
ModelClass ClassOfModel(int index) {
  if (IsUsbAdapterModel(index)) return ModelClass::UsbAdapter;
  if (IsFtpModel(index)) return ModelClass::Ftp;
  if (index == kModelY7) return ModelClass::Socket;
  return ModelClass::Serial;
}

// Only '/' counts as a separator: "fw/v2/img.b80" gives "fw/v2/", and "img.b80" gives "".
std::string FolderPart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// std::filesystem takes the last dot of the file name: "a.tar.bin" gives ".BIN", and a name with
// no dot gives "".
std::string UpperExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

const ModelRow* ModelRowOf(int index) {
  if (index < 0 || index >= kModelCount) return nullptr;
  return &kModels[static_cast<size_t>(index)];
}

// Tests each ';'-separated piece in turn and stops at the first match: "protocolmap.BIN" fails
// "*.pmap", then matches "ProtocolMap.bin". When no ';' remains, substr(0, npos) takes the rest,
// so a trailing ';' yields an empty mask that matches only an empty name.
bool MatchesFileMasks(std::string_view fileName, std::string_view masks) {
  while (true) {
    const auto semi = masks.find(';');
    if (WildcardMatch(fileName, masks.substr(0, semi))) return true;
    if (semi == std::string_view::npos) return false;
    masks.remove_prefix(semi + 1);
  }
}

// Each letter becomes a two-case bracket class, and everything else, '*' and '?' included, is
// copied unchanged: "Ab?" gives "[aA][bB]?".
std::string CaseFoldedMask(std::string_view mask) {
  std::string out;
  for (char c : mask) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// The row sets the device word, the dialog's extension and filter, and the instructions pane. The
// model's last flash file is then restored, the panels are laid out for its class, and
// edFlashFileChange settles the buttons.
void TMainForm::cbBrenvikTypeChange(Sender sender) {
  FDeviceWord = "Brenvik";
  if (const ModelRow* row = ModelRowOf(ModelIndex())) {
    FDeviceWord = row->deviceWord;
    btnBegin.enabled = false;
    FileOpenDialog.defaultExt = row->defaultExt;
    FileOpenDialog.filter = row->filter;
    // A document that cannot be read leaves the pane empty; the rest of the
    // model change (and of the window's start) still has to run.
    edtStepsDocument = programFolder_ / "Documents" / row->document;
    edtSteps.caption = ReadWholeFile(edtStepsDocument);
  }
  LoadLastFlashFile();

  const ModelClass cls = ClassOfModel(ModelIndex());
  // Socket (Y7) shares Serial's COM captions but not the port box, which only Serial and FTP show.
  // UsbAdapter shows neither and only retitles the instructions box.
  const bool serialLike = cls == ModelClass::Serial || cls == ModelClass::Socket;
  const bool ftp = cls == ModelClass::Ftp;
  const bool portAndProgress = cls == ModelClass::Serial || ftp;
  gbxSelectPort.visible = portAndProgress;
  if (serialLike) {
    gbxSelectPort.caption = " Select COM Port ";
    lbCommPort.caption = "COM Port:";
    edtIPAddress.visible = false;
    gbx4Instructions.caption = " Set Switches ";
  } else if (ftp) {
    gbxSelectPort.caption = " Select Brenvik IP Address ";
    lbCommPort.caption = "IP:";
    edtIPAddress.visible = true;
    gbx4Instructions.caption = "";
  } else {
    gbx4Instructions.caption = " Attach Adapter ";
  }
  pnlSecurity.visible = ftp;
  gbxVerifyFile.visible = portAndProgress;
  gbxVerifyFile.caption = ftp ? " Verify File " : " Verify Connection ";
  lblRate.visible = ftp;
  lblBytesSent.visible = ftp;
  edProgress.visible = edRetryProgress.visible = portAndProgress;
  lbSize.visible = lbRetries.visible = portAndProgress;
  pnlDownloadRight.visible = portAndProgress;
  pnlMainTop.height = pnlPrimarySettings.height + (ftp ? pnlSecurity.height : 0);

  SetProgress(0);
  // Called outright because SetFlashFileText does nothing when the restored file equals the
  // current text, which would leave the previous model's button states.
  edFlashFileChange(sender);
}

void TMainForm::edFlashFileChange(Sender) {
  const std::string& file = edFlashFile.caption;
  const bool named = !file.empty();
  const int model = ModelIndex();
  if (IsFtpModel(model)) {
    btnVerify.enabled = named;
    btnBegin.enabled = false;
    // Index 8 with a ".BIN" extension in any case ("fw.bin" qualifies, "x.pmap" does not) shows
    // the two extra panels and grows the security panel by their heights.
    const bool mapAndLogic = model == kModel8600 && UpperExtension(file) == ".BIN";
    pnlTrovella.visible = pnlBrenvikLogic.visible = mapAndLogic;
    pnlSecurity.height = pnlSecurityTop.height +
                         (mapAndLogic ? pnlTrovella.height + pnlBrenvikLogic.height : 0);
    pnlMainTop.height = pnlSecurity.height + pnlPrimarySettings.height;
  } else if (model == kModelY7 || IsUsbAdapterModel(model)) {
    btnBegin.enabled = named;
  } else {
    btnVerify.enabled = named;
    btnBegin.enabled = false;
  }
  // An empty box overwrites neither the saved file nor FirmwareDirectory.
  if (!named) return;
  SaveLastFlashFile();
  const std::string folder = FolderPart(file);
  WriteSetting("Default", "FirmwareDirectory", folder);
  FileOpenDialog.initialDir = folder;
}

void TMainForm::edFlashFileButtonClick() {
  FileOpenDialog.fileName = edFlashFile.caption;
  std::string chosen = FileOpenDialog.fileName;
  if (!host_->ExecuteOpenDialog(chosen)) return;
  FileOpenDialog.fileName = chosen;
  SetFlashFileText(chosen);
  // Saved here as well because SetFlashFileText skips edFlashFileChange, and with it the save,
  // when the chosen file equals the current text.
  SaveLastFlashFile();
}

void TMainForm::SetFlashFileText(const std::string& text) {
  if (edFlashFile.caption == text) return;
  edFlashFile.caption = text;
  edFlashFileChange(Sender::MainWindow);
}

std::string TMainForm::LastFlashFileKey() const { return "FlashFile_" + cbBrenvikType.Text(); }

void TMainForm::LoadLastFlashFile() {
  const std::string last = IniCtrlMain.ReadString("Default", LastFlashFileKey(), "");
  // An unsaved key reads "" and empties the box; the dialog's start folder then stays as it was.
  SetFlashFileText(last);
  if (!last.empty()) FileOpenDialog.initialDir = FolderPart(last);
}

void TMainForm::SaveLastFlashFile() {
  WriteSetting("Default", LastFlashFileKey(), edFlashFile.caption);
}

void TMainForm::WriteSetting(const std::string& section, const std::string& key,
                             const std::string& value) {
  try {
    IniCtrlMain.WriteString(section, key, value);
  } catch (const IniError& e) {
    LogLine(std::string("Error: ") + e.what());
  }
}

}  // namespace tq
