// The model table, the controls each model class sets, the Verify/Begin
// rules and the remembered flash file per model.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue_fixture.h"
#include "model_catalogue.h"

namespace tq::test {
namespace {

// One row per entry of the model list. index is the position in cbBrenvikType, ext is the dialog's
// default extension and document is the steps file name.
struct ModelCase {
  int index;
  const char* text;
  ModelClass cls;
  const char* deviceWord;
  const char* ext;
  const char* firstFilter;  // description|masks of the first filter entry
  const char* document;
};

// Sixteen rows, indices 0 to 15. 490 is last and only listed because Form() turns on Support490 by
// default.
const ModelCase kModels[] = {
    {0, "470", ModelClass::Serial, "Brenvik", "B70", "470 Flash File (*.B70)|*.B70", "470_flash.rtf"},
    {1, "471", ModelClass::Serial, "Brenvik", "B71", "471 Flash File (*.B71)|*.B71", "471_flash.rtf"},
    {2, "480", ModelClass::Serial, "Brenvik", "B80", "480 Flash File (*.B80)|*.B80", "480_flash.rtf"},
    {3, "481", ModelClass::Serial, "Brenvik", "B81", "481 Flash File (*.B81)|*.B81", "481_flash.rtf"},
    {4, "7200", ModelClass::UsbAdapter, "Brenvik", "HEX",
     "Brenvik 7200 Flash File (*.HEX)|B7200*_1_*.HEX", "7200_flash.rtf"},
    {5, "7300", ModelClass::UsbAdapter, "Brenvik", "HEX",
     "Brenvik 7300 Flash File (*.HEX)|B7300_EFM*_1_*.HEX", "7300_flash.rtf"},
    {6, "7300W", ModelClass::UsbAdapter, "Brenvik", "HEX",
     "Brenvik 7300 (Wireless) Flash File (*.HEX)|B7300W_EFM*_1_*.HEX", "7300W_flash.rtf"},
    {7, "7400", ModelClass::UsbAdapter, "Brenvik", "HEX",
     "Brenvik 7400 Flash File (*.HEX)|B7400*_1_*.HEX", "7400_flash.rtf"},
    {8, "8600", ModelClass::Ftp, "Brenvik", "BIN",
     "Brenvik 8600 Files (*.BIN,*.PMAP,*.BLBIN,*.WEBI,*.BRF,*.BDF)|B8600*.BIN;BootImage.bin;*.pmap;"
     "ProtocolMap.bin;*.blbin;LogicController.bin;*.webi;WebImage.bin;*.brf",
     "8600_flash.rtf"},
    {9, "Ravix", ModelClass::UsbAdapter, "Ravix", "HEX", "Ravix Flash File (*.HEX)|Ravix*_1_*.HEX",
     "Ravix_flash.rtf"},
    {10, "Halvo+", ModelClass::UsbAdapter, "Welmot Halvo+", "HEX",
     "Halvo+ Flash File (*.HEX)|Halvo+*_1_*.HEX", "Halvo+_flash.rtf"},
    {11, "WX400", ModelClass::UsbAdapter, "Brenvik", "HEX",
     "Wexol 400 Flash File (*.HEX)|W400*_1_*.HEX", "WX400_flash.rtf"},
    {12, "QN100", ModelClass::UsbAdapter, "Brenvik", "HEX",
     "Quenta 100 Plus Flash File (*.HEX)|QN100P*_1_*.HEX", "QN100Plus_flash.rtf"},
    {13, "Y7", ModelClass::Socket, "Brenvik", "RUN", "Y7 Files (*.RUN)|*.RUN", "Y7_flash.rtf"},
    {14, "Dorvex Display", ModelClass::Ftp, "Brenvik", "BIN",
     "DORVEX Lumira Display Files (*.BIN)|DorvexMeterWS_*.BIN", "DORVEXDisplay_flash.rtf"},
    {15, "490", ModelClass::UsbAdapter, "490", "HEX", "490 Flash File (*.HEX)|490*_1_*.HEX",
     "490_flash.rtf"},
};

// Cuts at the second '|', keeping "description|masks" of the first entry. A filter with a single
// entry has no second bar, so substr(0, npos) returns it whole.
std::string FirstFilterEntry(const std::string& filter) {
  const auto a = filter.find('|');
  const auto b = filter.find('|', a + 1);
  return filter.substr(0, b);
}

// For -2 to 17, exactly one class test holds for each index from 0 to 15 and none holds outside.
// Y7 is counted by its index, since it has no class predicate of its own. ClassOfModel falls back
// to Serial out of range, while IsSerialModel(-1) is false and ModelRowOf gives null.
TEST(ModelClassTest, ClassTestsCoverEveryIndexOnce) {
  for (int i = -2; i <= 17; ++i) {
    const int hits = IsSerialModel(i) + IsUsbAdapterModel(i) + IsFtpModel(i) + (i == kModelY7);
    EXPECT_EQ(hits, (i >= 0 && i <= 15) ? 1 : 0) << "index " << i;
  }
  EXPECT_FALSE(IsSerialModel(-1));
  EXPECT_EQ(ClassOfModel(-1), ModelClass::Serial);
  EXPECT_EQ(ClassOfModel(16), ModelClass::Serial);
  EXPECT_EQ(ModelRowOf(-1), nullptr);
  EXPECT_EQ(ModelRowOf(16), nullptr);
}

TEST_F(CatalogueTest, EveryModelSetsItsRowAndLayout) {
  Form();
  for (const auto& m : kModels) {
    SCOPED_TRACE(m.text);
    ASSERT_EQ(Form().cbBrenvikType.items.at(m.index), m.text);
    EXPECT_EQ(ClassOfModel(m.index), m.cls);
    // Begin is forced on first to show the change itself disables it when no file is remembered.
    Form().btnBegin.enabled = true;
    Choose(m.index);
    TMainForm& f = Form();
    EXPECT_EQ(f.FDeviceWord, m.deviceWord);
    EXPECT_EQ(f.FileOpenDialog.defaultExt, m.ext);
    EXPECT_EQ(FirstFilterEntry(f.FileOpenDialog.filter), m.firstFilter);
    EXPECT_EQ(f.FileOpenDialog.title, "Select Flash File");
    EXPECT_EQ(f.edtStepsDocument.filename(), m.document);
    // The steps pane holds the document's RTF text, checked by its "{\rtf1" prefix.
    EXPECT_FALSE(f.edtSteps.caption.empty()) << "document " << m.document << " not shipped";
    EXPECT_EQ(f.edtSteps.caption.rfind("{\\rtf1", 0), 0u);
    EXPECT_FALSE(f.btnBegin.enabled);
    EXPECT_FALSE(f.btnVerify.enabled);  // no file remembered yet

    // Port group, verify group and progress controls show for serial and FTP models; the security
    // panel and rate labels show only for FTP.
    const bool ftp = m.cls == ModelClass::Ftp;
    const bool portAndProgress = m.cls == ModelClass::Serial || ftp;
    EXPECT_EQ(f.gbxSelectPort.visible, portAndProgress);
    EXPECT_EQ(f.pnlSecurity.visible, ftp);
    EXPECT_EQ(f.gbxVerifyFile.visible, portAndProgress);
    EXPECT_EQ(f.gbxVerifyFile.caption, ftp ? " Verify File " : " Verify Connection ");
    EXPECT_EQ(f.lblRate.visible, ftp);
    EXPECT_EQ(f.lblBytesSent.visible, ftp);
    for (const Control* c : {&f.edProgress, &f.edRetryProgress, &f.lbSize, &f.lbRetries,
                             &f.pnlDownloadRight})
      EXPECT_EQ(c->visible, portAndProgress);
    // Socket shares the serial captions; for USB models only the instructions caption is fixed.
    switch (m.cls) {
      case ModelClass::Serial:
      case ModelClass::Socket:
        EXPECT_EQ(f.gbxSelectPort.caption, " Select COM Port ");
        EXPECT_EQ(f.lbCommPort.caption, "COM Port:");
        EXPECT_FALSE(f.edtIPAddress.visible);
        EXPECT_EQ(f.gbx4Instructions.caption, " Set Switches ");
        break;
      case ModelClass::Ftp:
        EXPECT_EQ(f.gbxSelectPort.caption, " Select Brenvik IP Address ");
        EXPECT_EQ(f.lbCommPort.caption, "IP:");
        EXPECT_TRUE(f.edtIPAddress.visible);
        EXPECT_EQ(f.gbx4Instructions.caption, "");
        break;
      case ModelClass::UsbAdapter:
        EXPECT_EQ(f.gbx4Instructions.caption, " Attach Adapter ");
        break;
    }
  }
}

// Each entry adds two bars except the last, so 13 bars mean 7 entries (7 * 2 - 1). The archive
// mask is last and is not among the first entry's masks.
TEST_F(CatalogueTest, FilterOf8600HasSevenEntriesAndArchivesLast) {
  Choose(8);
  const std::string& filter = Form().FileOpenDialog.filter;
  EXPECT_EQ(std::count(filter.begin(), filter.end(), '|'), 13);
  EXPECT_TRUE(filter.ends_with("|Brenvik 8600 Archive (*.BDF)|*.bdf"));
  EXPECT_FALSE(MatchesFileMasks("old.bdf", FirstFilterEntry(filter).substr(filter.find('|') + 1)));
}

// Serial and FTP models enable Verify, not Begin; USB and Y7 enable Begin. Verify is forced off
// first to show those classes leave it off. Emptying the box disables Begin again.
TEST_F(CatalogueTest, NamedFileEnablesTheButtonsOfItsClass) {
  struct Rule { int index; bool verify; bool begin; };
  const Rule rules[] = {{0, true, false}, {3, true, false}, {4, false, true}, {15, false, true},
                        {8, true, false}, {14, true, false}, {13, false, true}};
  for (const auto& r : rules) {
    SCOPED_TRACE(r.index);
    Choose(r.index);
    Form().btnVerify.enabled = false;
    Form().SetFlashFileText("/data/fw/file_" + std::to_string(r.index));
    // Verify is left alone for the USB models and the Y7.
    EXPECT_EQ(Form().btnVerify.enabled, r.verify);
    EXPECT_EQ(Form().btnBegin.enabled, r.begin);
    Form().SetFlashFileText("");
    EXPECT_FALSE(Form().btnBegin.enabled);
  }
}

// When the panels are shown, the security panel is 40 + 30 + 20 = 90 high; otherwise it is 40. The
// main top is that plus the primary 100. Only B8600*.BIN or BootImage.bin on model 8 shows the
// panels, whatever the case. Model 0 hides security, leaving 100.
TEST_F(CatalogueTest, MapAndLogicPanelsOnlyForA8600BootImage) {
  Form().pnlSecurityTop.height = 40;
  Form().pnlTrovella.height = 30;
  Form().pnlBrenvikLogic.height = 20;
  Form().pnlPrimarySettings.height = 100;
  struct Case { int model; const char* file; bool shown; };
  const Case cases[] = {{8, "/fw/B8600_3005.BIN", true}, {8, "/fw/bootimage.bin", true},
                        {8, "/fw/cfg.brf", false},       {8, "/fw/map.pmap", false},
                        {8, "/fw/noext", false},         {14, "/fw/DorvexMeterWS_1.BIN", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Choose(c.model);
    Form().SetFlashFileText(c.file);
    EXPECT_EQ(Form().pnlTrovella.visible, c.shown);
    EXPECT_EQ(Form().pnlBrenvikLogic.visible, c.shown);
    EXPECT_EQ(Form().pnlSecurity.height, c.shown ? 90 : 40);
    EXPECT_EQ(Form().pnlMainTop.height, Form().pnlSecurity.height + 100);
  }
  Choose(0);
  EXPECT_EQ(Form().pnlMainTop.height, 100);
}

// Keys are "FlashFile_" plus the list text, spaces included. The dialog's start folder keeps its
// trailing separator.
TEST_F(CatalogueTest, RemembersTheFlashFilePerModel) {
  tree_.SetSetting("Default", "FlashFile_470", "/fw/a/img.B70");
  tree_.SetSetting("Default", "FlashFile_Dorvex Display", "/fw/d/DorvexMeterWS_2.BIN");
  tree_.SetSetting("Default", "FlashFile_490", "/fw/n/490_x_1_2.HEX");
  Choose(0);
  EXPECT_EQ(Form().edFlashFile.caption, "/fw/a/img.B70");
  EXPECT_EQ(Form().FileOpenDialog.initialDir, "/fw/a/");
  EXPECT_TRUE(Form().btnVerify.enabled);
  Choose(14);
  EXPECT_EQ(Form().edFlashFile.caption, "/fw/d/DorvexMeterWS_2.BIN");
  Choose(15);
  EXPECT_EQ(Form().edFlashFile.caption, "/fw/n/490_x_1_2.HEX");
  EXPECT_TRUE(Form().btnBegin.enabled);
  // A model without a remembered file empties the box.
  Choose(2);
  EXPECT_EQ(Form().edFlashFile.caption, "");
  EXPECT_FALSE(Form().btnVerify.enabled);
  EXPECT_FALSE(Form().btnBegin.enabled);
  // Naming a file records it under the current model's key and its folder.
  Form().SetFlashFileText("/fw/c/new.B80");
  EXPECT_EQ(Setting("Default", "FlashFile_480"), "/fw/c/new.B80");
  EXPECT_EQ(Setting("Default", "FirmwareDirectory"), "/fw/c/");
  Choose(0);
  EXPECT_EQ(Form().edFlashFile.caption, "/fw/a/img.B70");
}

// An empty box writes no key, so the last named file stays remembered.
TEST_F(CatalogueTest, EmptyingTheBoxWritesNothing) {
  Choose(4);
  Form().SetFlashFileText("/fw/B7200_1_1.HEX");
  const std::string named = ReadFileBytes(tree_.SettingsFile());
  Form().SetFlashFileText("");
  EXPECT_EQ(ReadFileBytes(tree_.SettingsFile()), named);
  EXPECT_EQ(Setting("Default", "FlashFile_7200"), "/fw/B7200_1_1.HEX");
}

// Index -1 takes the serial layout and Brenvik word but keeps Ravix's filter and steps text. The
// serial rule then enables Verify, not Begin.
TEST_F(CatalogueTest, NoSelectionTakesTheSerialLayoutAndKeepsDialogAndPane) {
  Choose(9);
  const std::string filter = Form().FileOpenDialog.filter;
  const std::string steps = Form().edtSteps.caption;
  Form().btnBegin.enabled = true;
  Choose(-1);
  EXPECT_EQ(Form().FDeviceWord, "Brenvik");
  EXPECT_EQ(Form().FileOpenDialog.filter, filter);
  EXPECT_EQ(Form().edtSteps.caption, steps);
  EXPECT_TRUE(Form().gbxSelectPort.visible);
  EXPECT_FALSE(Form().pnlSecurity.visible);
  EXPECT_FALSE(Form().btnBegin.enabled);  // disabled by the file box's rule
  Form().SetFlashFileText("/fw/x.B70");
  EXPECT_TRUE(Form().btnVerify.enabled);
  EXPECT_FALSE(Form().btnBegin.enabled);
}

// Coming from the FTP layout, a missing document only leaves the pane empty; the file, buttons and
// layout still switch.
TEST_F(CatalogueTest, MissingDocumentLeavesThePaneEmptyAndCompletesTheChange) {
  std::filesystem::remove(tree_.Folder() / "Documents" / "7400_flash.rtf");
  tree_.SetSetting("Default", "FlashFile_7400", "/fw/B7400_a_1_2.HEX");
  Choose(8);
  Choose(7);
  EXPECT_EQ(Form().edtSteps.caption, "");
  EXPECT_EQ(Form().edFlashFile.caption, "/fw/B7400_a_1_2.HEX");
  EXPECT_TRUE(Form().btnBegin.enabled);
  EXPECT_FALSE(Form().pnlSecurity.visible);
  EXPECT_EQ(Form().gbx4Instructions.caption, " Attach Adapter ");
}

TEST_F(CatalogueTest, ModelChangeResetsTheProgressBar) {
  Choose(0);
  Form().ProgressBar.position = 55;
  Choose(1);
  EXPECT_EQ(Form().ProgressBar.position, 0);
}

// '*' matches any run and '?' one character, '+' is literal and ';' separates masks.
// CaseFoldedMask turns each letter into a two-case bracket, as in the expected string.
TEST(FileMaskTest, MatchesWithoutRegardToCase) {
  struct Case { const char* name; const char* masks; bool match; };
  const Case cases[] = {
      {"img.b80", "*.B80", true},
      {"IMG.B80", "*.b80", true},
      {"img.b800", "*.B80", false},
      {"b7200_main_1_3.hex", "B7200*_1_*.HEX", true},
      {"B7200_main_2_3.HEX", "B7200*_1_*.HEX", false},
      {"bootimage.BIN", "B8600*.BIN;BootImage.bin;*.pmap", true},
      {"custom.PMAP", "B8600*.BIN;BootImage.bin;*.pmap", true},
      {"custom.bdf", "B8600*.BIN;BootImage.bin;*.pmap", false},
      {"Halvo+x_1_1.hex", "Halvo+*_1_*.HEX", true},
      {"a.RUN", "?.run", true},
      {"ab.RUN", "?.run", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesFileMasks(c.name, c.masks), c.match) << c.name;
  EXPECT_EQ(CaseFoldedMask("B7200*_1_*.HEX"), "[bB]7200*_1_*.[hH][eE][xX]");
}

// The folder keeps its trailing separator, and a dot in a folder name is not an extension. A bare
// name has an empty folder, and "" gives both parts empty.
TEST(FlashPathTest, FolderWithItsSeparatorAndExtensionInCapitals) {
  struct Case { const char* path; const char* folder; const char* ext; };
  const Case cases[] = {
      {"/data/fw/B8600_2_152.bin", "/data/fw/", ".BIN"},
      {"/data/fw.v2/archive", "/data/fw.v2/", ""},
      {"image.B80", "", ".B80"},
      {"/root.hex", "/", ".HEX"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(UpperExtension(c.path), c.ext) << c.path;
  }
}

}  // namespace
}  // namespace tq::test
