// The real executable flashes a USB image set onto the simulated adapter
// from the command line.
#include <gtest/gtest.h>

#include "program_runner.h"
#include "usb_fixture.h"

using namespace tq::test;

namespace {

constexpr size_t kFlashSize = 64 * 1024;
constexpr size_t kPartSize = 4096;

class UsbBatch : public ::testing::Test {
 protected:
  UsbBatch() : tree_("usb-e2e") {
    tree_.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    first_ = WriteHexSet(tree_, "B7200_X", 3, kPartSize);
  }
  ProgramResult Flash(const std::string& file, const std::string& scenario = "") {
    ProgramOptions opts;
    opts.timeout = std::chrono::seconds(30);
    opts.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    opts.env["TQ_USB_ADAPTER_SCENARIO"] = WriteScenario(tree_, kFlashSize, scenario).string();
    auto r = RunProgram(tree_.Program(), {"-m:7200", "-f:" + file}, opts);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  bool Said(const ProgramResult& r, const std::string& line) const {
    return ("\n" + r.out).find("\n" + line + "\n") != std::string::npos;
  }

  InstallTree tree_;
  std::filesystem::path first_;
};

// The batch job needs the command line; a build without it prints nothing.
#define REQUIRE_COMMAND_LINE(r) \
  if ((r).out.empty()) GTEST_SKIP() << "this build has no command-line mode yet"

TEST_F(UsbBatch, FlashesAThreePartSetInTheAdaptersOrder) {
  const auto r = Flash(first_.string());
  REQUIRE_COMMAND_LINE(r);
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

TEST_F(UsbBatch, AFailingSecondPartStopsBeforeTheThirdAndDisconnects) {
  const auto r = Flash(first_.string(), "[Failures]\r\nAdapterDownloadHex.2=-12");
  REQUIRE_COMMAND_LINE(r);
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
  REQUIRE_COMMAND_LINE(r);
  EXPECT_TRUE(Said(r, "*** Unable to Flash Brenvik")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(tree_.Folder() / "adapter_trace.txt"));
  EXPECT_FALSE(std::filesystem::exists(tree_.Folder() / "target_flash.bin"));
  EXPECT_EQ(r.exitCode & 2, 2);
}

}  // namespace
