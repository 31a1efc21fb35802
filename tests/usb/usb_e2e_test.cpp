// The real executable flashes a USB image set onto the simulated adapter
// from the command line.
#include <gtest/gtest.h>

#include <optional>

#include "fifo_in_place.h"
#include "file_write_counter.h"
#include "program_runner.h"
#include "tq/ini_store.h"
#include "usb_fixture.h"

using namespace tq::test;
using tq::IniStore;

namespace {

constexpr size_t kFlashSize = 64 * 1024;
constexpr size_t kPartSize = 4096;

class UsbBatch : public ::testing::Test {
 protected:
  UsbBatch() : tree_("usb-e2e") {
    tree_.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    first_ = WriteHexSet(tree_, "B7200_X", 3, kPartSize);
  }
  ProgramResult Flash(const std::string& file, const std::string& scenario = "",
                      std::vector<std::string> extraArgs = {}) {
    ProgramOptions opts;
    opts.timeout = std::chrono::seconds(30);
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree_, kFlashSize, scenario).string();
    std::vector<std::string> args = {"-m:7200", "-f:" + file};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto r = RunProgram(tree_.Program(), args, opts);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  bool Said(const ProgramResult& r, const std::string& line) const {
    return ("\n" + r.out).find("\n" + line + "\n") != std::string::npos;
  }

  InstallTree tree_;
  std::filesystem::path first_;
};

TEST_F(UsbBatch, FlashesAThreePartSetInTheAdaptersOrder) {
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
  ASSERT_EQ(Flash(first_.string()).exitCode, 0);
  ASSERT_EQ(IniStore(tree_.SettingsFile()).ReadString("Default", "FlashFile_7200", ""), first_.string());
  FileWriteCounter writes(tree_.SettingsFile());
  const auto r = Flash(first_.string());
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(writes.Count(), 0);
}

TEST_F(UsbBatch, AFailingSecondPartStopsBeforeTheThirdAndDisconnects) {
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
  for (const std::string& log : {r.out, ReadFileBytes(output)}) {
    EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos) << log;
  }
  // The output file: the console's lines carry the progress dots.
  const std::string log = "\r\n" + ReadFileBytes(output);
  for (const std::string& lines : {std::string("\tUSB Debug Adapter SN = SN]0;owned-1[31m"),
                                   "\tUSB DLL (USBHID.DLL) Version = " + shown(version, 255),
                                   "Unable to Restart Brenvik\r\n" + shown(error, 499)})
    EXPECT_NE(log.find("\r\n" + lines + "\r\n"), std::string::npos) << lines;
}

TEST_F(UsbBatch, ACutAdapterLibraryOrAFifoIsAnErrorNotACrashOrAHang) {
  const std::string library = ReadFileBytes(TQ_USB_ADAPTER_SIM);
  constexpr size_t kFifo = 0;
  for (const size_t size : {size_t{1024}, size_t{4096}, size_t{10240}, kFifo}) {
    SCOPED_TRACE(size == kFifo ? "fifo" : std::to_string(size));
    std::optional<FifoInPlace> fifo;
    std::filesystem::path cut = tree_.Folder() / "cut.so";
    std::filesystem::remove(cut);
    if (size == kFifo)
      fifo.emplace(cut, std::chrono::seconds(10));
    else
      tree_.WriteFile("cut.so", library.substr(0, size));
    tree_.SetInstallation("USB", "AdapterLibrary", cut.string());
    const auto output = tree_.Folder() / "out.txt";
    std::filesystem::remove(output);
    const auto r = Flash(first_.string(), "", {"-o:" + output.string()});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_LT(r.elapsed, std::chrono::seconds(5));
    if (fifo) {
      EXPECT_EQ(fifo->ReadersReleased(), 0);
    }
    const std::string tail =
        "\n*** Unable to Flash Brenvik\n\n*** Flash failed. Error: Flashing Error\n";
    EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
    const std::string defect = size == kFifo ? "not a regular file" : "cut short inside a loadable segment";
    EXPECT_NE(("\n" + r.out).find("\n*** ERROR: Unable to load the USB adapter library: " + cut.string() +
                                  ": " + defect + tail),
              std::string::npos)
        << r.out;
    EXPECT_NE(ReadFileBytes(output).find("*** Unable to Flash Brenvik\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tree_.Folder() / "adapter_trace.txt"));
  }
}

}  // namespace
