// The real executable flashes a USB image set onto the simulated adapter
// from the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "fifo_in_place.h"
#include "file_write_counter.h"
#include "program_runner.h"
#include "tq/ini_store.h"
#include "usb_fixture.h"

using namespace tq::test;
using tq::IniStore;

namespace {

// The simulated target flash is 64 KiB and each part 4 KiB, so the three parts of the fixture's
// set fill the first 12 KiB and ExpectedFlash leaves the rest at 0xFF.
constexpr size_t kFlashSize = 64 * 1024;
constexpr size_t kPartSize = 4096;

// Every test gets its own install tree with the simulator set as the USB adapter library and a
// three-part B7200_X set under images/; first_ is the first part's path, which names the whole
// set.
class UsbBatch : public ::testing::Test {
 protected:
  UsbBatch() : tree_("usb-e2e") {
    tree_.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    first_ = WriteHexSet(tree_, "B7200_X", 3, kPartSize);
  }
  // Each call writes the scenario file afresh, so extra scenario lines hold for this run only; the
  // display variables are removed from the child's environment, the model is always 7200, and
  // extra arguments follow -f.
  ProgramResult Flash(const std::string& file, const std::string& scenario = "",
                      std::vector<std::string> extraArgs = {}) {
    ProgramOptions opts;
    opts.timeout = std::chrono::seconds(30);
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree_, kFlashSize, scenario).string();
    std::vector<std::string> args = {"-m:7200", "-f:" + file};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto r = RunProgram(tree_.Program(), args, opts);
    // A timeout is recorded as a test failure, but the result is still returned so callers can
    // print its output.
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  // Prepending a newline lets the first line match, and requiring the newline after it makes this
  // a whole-line test: "Successfully Flashed Brenvik" does not match a longer line that only
  // starts with it.
  bool Said(const ProgramResult& r, const std::string& line) const {
    return ("\n" + r.out).find("\n" + line + "\n") != std::string::npos;
  }

  InstallTree tree_;
  std::filesystem::path first_;
};

TEST_F(UsbBatch, FlashesAThreePartSetInTheAdaptersOrder) {
  // The simulator's trace must show the erase before the connect, one download per part with its
  // full path and part number 1 to 3, and the disconnect last; the flash file must equal the parts
  // at their addresses, byte for byte.
  const auto r = Flash(first_.string());
  EXPECT_TRUE(Said(r, "Successfully Flashed Brenvik")) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(ReadFileBytes(tree_.Folder() / "target_flash.bin") ==
              ExpectedFlash(3, kPartSize, kFlashSize));
  EXPECT_EQ(TraceLines(tree_),
            (std::vector<std::string>{
                "AdapterIsConnected() = 0", "AdapterEraseFlash(\"\", 1, 0) = 0",
                "AdapterConnect(\"\", 0, 0, 0) = 0", "AdapterGetSerialNumber(0) = 0",
                "AdapterGetFirmwareVersion() = 21", "AdapterGetDllVersion() = 0",
                "AdapterDownloadHex(\"" + (tree_.Folder() / "images/B7200_X_1_3.HEX").string() +
                    "\", 0, 0, 0, 1, 0) = 0",
                "AdapterDownloadHex(\"" + (tree_.Folder() / "images/B7200_X_2_3.HEX").string() +
                    "\", 0, 0, 0, 2, 0) = 0",
                "AdapterDownloadHex(\"" + (tree_.Folder() / "images/B7200_X_3_3.HEX").string() +
                    "\", 0, 0, 0, 3, 0) = 0",
                "AdapterRunTarget() = 0", "AdapterDisconnect() = 0"}));
}

// A batch start that finds its settings as they should be writes none of
// them: the file it names and its folder are already the stored ones.
TEST_F(UsbBatch, AStartWithUnchangedSettingsWritesNoSettings) {
  // The first run stores the file; the assert makes sure the stored value equals the path given,
  // so the second run finds nothing to change.
  ASSERT_EQ(Flash(first_.string()).exitCode, 0);
  ASSERT_EQ(IniStore(tree_.SettingsFile()).ReadString("Default", "FlashFile_7200", ""), first_.string());
  // The counter starts after the first run, so only the second run's writes are counted.
  FileWriteCounter writes(tree_.SettingsFile());
  const auto r = Flash(first_.string());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(writes.Count(), 0);
}

// Batch starts that alternate two models whose files lie in two folders,
// with the stored model's file in a third: a start writes the settings
// once where it changes them (the folder of its file) and not at all where
// it finds them as it leaves them.
TEST_F(UsbBatch, StartsThatAlternateModelsWriteTheSettingsOnlyWhereTheyChange) {
  // The second set lies in other/ under model 7300, so the two models name files in two folders.
  std::filesystem::path second;
  for (int part = 1; part <= 3; ++part) {
    const auto name = tq::hexset::PartPath("other", "B7300_Y", part, 3);
    tree_.WriteFile(name.string(),
                    tq::hexset::IntelHex(tq::hexset::PartAddress(part, kPartSize), tq::hexset::PartBytes(part, kPartSize)));
    if (part == 1) second = tree_.Folder() / name;
  }
  // A third model's entry points into a third folder; it must come through every write unchanged.
  tree_.SetSetting("Default", "FlashFile_8600", (tree_.Folder() / "ftp" / "B8600.bin").string());
  ProgramOptions opts;
  opts.timeout = std::chrono::seconds(30);
  opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  opts.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree_, kFlashSize).string();
  auto start = [&](const char* model, const std::filesystem::path& file) {
    FileWriteCounter writes(tree_.SettingsFile());
    const auto r = RunProgram(tree_.Program(), {std::string("-m:") + model, "-f:" + file.string()}, opts);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return writes.Count();
  };
  // Two warm-up starts whose counts are not checked; afterwards the stored folder is other/, so
  // the first step below changes it and must write once.
  start("7200", first_);
  start("7300", second);
  struct Step {
    const char* model;
    const std::filesystem::path& file;
    int writes;
  };
  // Switching models changes FirmwareDirectory and that model's file, and the whole change must
  // land in a single write; repeating the same model changes nothing and must write nothing.
  for (const Step& s : {Step{"7200", first_, 1}, Step{"7200", first_, 0}, Step{"7300", second, 1},
                        Step{"7300", second, 0}, Step{"7200", first_, 1}}) {
    SCOPED_TRACE(s.model);
    EXPECT_EQ(start(s.model, s.file), s.writes);
    const IniStore settings(tree_.SettingsFile());
    // The folder is stored with a trailing slash.
    EXPECT_EQ(settings.ReadString("Default", "FirmwareDirectory", ""), s.file.parent_path().string() + "/");
    EXPECT_EQ(settings.ReadString("Default", std::string("FlashFile_") + s.model, ""), s.file.string());
    EXPECT_EQ(settings.ReadString("Default", "FlashFile_8600", ""), (tree_.Folder() / "ftp" / "B8600.bin").string());
  }
}

// Settings files of 1 GiB (sparse) are refused at once, each said once,
// and never written over; the run goes on with the defaults where it can.
TEST_F(UsbBatch, SettingsFilesLargerThanOneMebibyteAreRefusedAndKept) {
  struct Case {
    const char* file;
    bool runSucceeds;  // without Installation.ini there is no adapter library
  };
  for (const Case c : {Case{"Torquelle.ini", true}, Case{"Status.ini", true}, Case{"Registry.ini", true},
                       Case{"Installation.ini", false}}) {
    SCOPED_TRACE(c.file);
    InstallTree tree(std::string("usb-large-") + c.file);
    tree.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    const auto first = WriteHexSet(tree, "B7200_X", 3, kPartSize);
    const auto path = tree.Folder() / c.file;
    {
      // The stream is a temporary, so it is flushed and closed before the resize below.
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          << "[USB]\r\nAdapterLibrary=" << TQ_USB_ADAPTER_SIM << "\r\n[Default]\r\nBrenvikType=4\r\n";
    }
    // Growing to 1 GiB keeps the written header and pads with zeros; the file system can keep it
    // sparse, so the test does not fill the disk.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
    // Inode, size and modification time together show the file was neither written in place nor
    // replaced by a new one.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ProgramOptions opts;
    opts.timeout = std::chrono::seconds(30);
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree, kFlashSize, "").string();
    const auto r = RunProgram(tree.Program(), {"-m:7200", "-f:" + first.string()}, opts);
    EXPECT_FALSE(r.timedOut);
    const std::string why = "cannot read " + path.string() + ": larger than 1 MiB";
    const std::string out = "\n" + r.out, line = "\nError: " + why + "\n";
    size_t lines = 0;
    // Counting every match, stepping one past each, checks that the refusal is said exactly once.
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << r.out;
    EXPECT_EQ(r.exitCode == 0, c.runSucceeds) << r.out;
    EXPECT_EQ(Said(r, "Successfully Flashed Brenvik"), c.runSucceeds) << r.out;
    // Only when Installation.ini is refused does the run fail, and its error carries the same
    // reason.
    if (!c.runSucceeds) {
      EXPECT_TRUE(Said(r, "*** ERROR: No USB adapter library is configured: " + why)) << r.out;
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

TEST_F(UsbBatch, AFailingSecondPartStopsBeforeTheThirdAndDisconnects) {
  // The second download fails with -12: the third part and the restart are skipped and the
  // disconnect still comes last.
  const auto r = Flash(first_.string(), "[Failures]\r\nAdapterDownloadHex.2=-12");
  const auto calls = TraceCalls(tree_);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "AdapterDownloadHex"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "AdapterRunTarget"), 0);
  EXPECT_EQ(calls.back(), "AdapterDisconnect");
  EXPECT_TRUE(Said(r, "Unable to Upload file")) << r.out;
  EXPECT_TRUE(Said(r, "*** Unable to Flash Brenvik")) << r.out;
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.exitCode & 2, 2);
}

TEST_F(UsbBatch, ABadSetNameTouchesNothing) {
  // The name lacks the _<part>_<N> ending, so the run is refused before the adapter library is
  // loaded: neither the trace nor the flash file appears.
  const auto bad = tree_.WriteFile("images/B7200_X.HEX", ":00000001FF\r\n");
  const auto r = Flash(bad.string());
  EXPECT_TRUE(Said(r, "*** Unable to Flash Brenvik")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(tree_.Folder() / "adapter_trace.txt"));
  EXPECT_FALSE(std::filesystem::exists(tree_.Folder() / "target_flash.bin"));
  EXPECT_EQ(r.exitCode & 2, 2);
}

TEST_F(UsbBatch, TheAdaptersTextsReachTheLogBoundedAndWithoutControlCharacters) {
  // A title-setting sequence, colour, clear-screen and a bell; texts far
  // longer than any adapter gives.
  const std::string serial = "SN\x1b]0;owned\x07-1\x1b[31m";
  const std::string version = "4.0\x1b[2J\x1b[H" + std::string(1000, 'v');
  const std::string error = "Bad\x1b[5m thing " + std::string(2000, 'e');
  // Truncation comes before stripping, so the limit counts the raw text: the version's first 255
  // bytes hold "4.0", two escape bytes, "[2J[H" and 245 'v's, and stripping leaves 253 characters.
  auto shown = [](const std::string& text, size_t limit) {
    std::string s = text.substr(0, limit);
    std::erase_if(s, [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
    return s;
  };
  const auto output = tree_.Folder() / "out.txt";
  const auto r = Flash(first_.string(),
                       "[Adapter]\r\nSerialNumber=" + serial + "\r\nDllVersion=" + version +
                           "\r\nErrorText=" + error + "\r\n[Failures]\r\nAdapterRunTarget=-5",
                       {"-o:" + output.string()});
  EXPECT_EQ(r.exitCode, 2) << r.out;
  // Neither the escape nor the bell byte may reach the console or the output file.
  for (const std::string& log : {r.out, ReadFileBytes(output)}) {
    EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos) << log;
  }
  // The output file: the console's lines carry the progress dots.
  const std::string log = "\r\n" + ReadFileBytes(output);
  // Only control bytes are dropped, so the rest of each escape sequence stays in the text, as the
  // serial number shows; the version is cut at 255 bytes and the error text at 499.
  for (const std::string& lines : {std::string("\tUSB Debug Adapter SN = SN]0;owned-1[31m"),
                                   "\tUSB DLL (USBHID.DLL) Version = " + shown(version, 255),
                                   "Unable to Restart Brenvik\r\n" + shown(error, 499)})
    EXPECT_NE(log.find("\r\n" + lines + "\r\n"), std::string::npos) << lines;
}

TEST_F(UsbBatch, ACutAdapterLibraryOrAFifoIsAnErrorNotACrashOrAHang) {
  const std::string library = ReadFileBytes(TQ_USB_ADAPTER_SIM);
  // kFifo selects the case where a fifo is made at the library path in place of a cut copy.
  constexpr size_t kFifo = 0;
  for (const size_t size : {size_t{1024}, size_t{4096}, size_t{10240}, kFifo}) {
    SCOPED_TRACE(size == kFifo ? "fifo" : std::to_string(size));
    std::optional<FifoInPlace> fifo;
    std::filesystem::path cut = tree_.Folder() / "cut.so";
    // Removing first makes each case start without the previous case's file or fifo.
    std::filesystem::remove(cut);
    if (size == kFifo)
      fifo.emplace(cut, std::chrono::seconds(10));
    else
      tree_.WriteFile("cut.so", library.substr(0, size));
    // Each case points the installation at the cut library, replacing the simulator set in the
    // constructor.
    tree_.SetInstallation("USB", "AdapterLibrary", cut.string());
    const auto output = tree_.Folder() / "out.txt";
    std::filesystem::remove(output);
    const auto r = Flash(first_.string(), "", {"-o:" + output.string()});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    // Well under the 30-second run timeout and the fifo's 10 seconds, so a run that waited on the
    // library fails here.
    EXPECT_LT(r.elapsed, std::chrono::seconds(5));
    if (fifo) {
      EXPECT_EQ(fifo->ReadersReleased(), 0);
    }
    const std::string tail =
        "\n*** Unable to Flash Brenvik\n\n*** Flash failed. Error: Flashing Error\n";
    EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
    // A cut copy and a fifo are refused with different reasons, each after the path and right
    // before the outcome lines.
    const std::string defect = size == kFifo ? "not a regular file" : "cut short inside a loadable segment";
    EXPECT_NE(("\n" + r.out).find("\n*** ERROR: Unable to load the USB adapter library: " + cut.string() +
                                  ": " + defect + tail),
              std::string::npos)
        << r.out;
    EXPECT_NE(ReadFileBytes(output).find("*** Unable to Flash Brenvik\r\n"), std::string::npos);
    // No trace file means no adapter call was made.
    EXPECT_FALSE(std::filesystem::exists(tree_.Folder() / "adapter_trace.txt"));
  }
}

}  // namespace
