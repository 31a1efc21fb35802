// The main window during a run, offscreen, against the simulated USB
// adapter with slow calls: the window keeps processing its events during
// an adapter call, Cancel shows at once and takes effect when the call
// returns, nothing opens a modal loop beneath the run, a menu hint stays
// readable and the close refusal ends with the run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "install_tree.h"
#include "usb_fixture.h"
#include "window_under_test.h"

namespace tq::test {
namespace {

constexpr size_t kFlashSize = 64 * 1024;
constexpr size_t kPartSize = 1024;
constexpr const char* kSlowDownload = "[Delays]\r\nAdapterDownloadHex=1000";

class WindowRunTest : public ::testing::Test {
 protected:
  WindowRunTest() : tree(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    tree.SetInstallation("USB", "AdapterLibrary", TQ_USB_ADAPTER_SIM);
    first = WriteHexSet(tree, "B7200_X", 3, kPartSize);
    tree.SetSetting("Default", "BrenvikType", "4");
    tree.SetSetting("Default", "FlashFile_7200", first.string());
  }
  ~WindowRunTest() override { ::unsetenv("TQ_USB_ADAPTER_SCENARIO"); }
  void Open(const std::string& scenario) {
    ::setenv("TQ_USB_ADAPTER_SCENARIO", WriteScenario(tree, kFlashSize, scenario).c_str(), 1);
    window = std::make_unique<RecordingWindow>(tree.Folder());
    window->Create({});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  template <class W>
  W* Find(const char* name) {
    return FindControl<W>(*window, name);
  }
  // Inside the first part's download: its bytes are in the target's flash,
  // and the call has not returned (its trace line is written on return).
  bool InFirstDownload() const {
    const auto calls = TraceCalls(tree);
    if (std::find(calls.begin(), calls.end(), "AdapterDownloadHex") != calls.end()) return false;
    const std::string flash = ReadFileBytes(tree.Folder() / "target_flash.bin");
    const auto bytes = hexset::PartBytes(1, kPartSize);
    const size_t at = hexset::PartAddress(1, kPartSize);
    return flash.size() >= at + bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), flash.begin() + static_cast<std::ptrdiff_t>(at),
                      [](auto byte, char stored) { return byte == static_cast<uint8_t>(stored); });
  }
  // Runs `act` once, from the window's event loop, during the first download.
  void DuringFirstDownload(std::function<void()> act) {
    auto* probe = new QTimer(window.get());
    probe->setInterval(5);
    QObject::connect(probe, &QTimer::timeout, probe, [this, probe, act] {
      if (!InFirstDownload()) return;
      probe->stop();
      actedDuringCall = true;
      act();
    });
    probe->start();
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  std::vector<std::string> Log() const { return window->Form().redStatus.lines; }

  InstallTree tree;
  std::filesystem::path first;
  std::unique_ptr<RecordingWindow> window;
  bool actedDuringCall = false;
};

TEST_F(WindowRunTest, TheWindowKeepsProcessingEventsDuringAnAdapterCallAndCancelShowsAtOnce) {
  Open(kSlowDownload);
  int clockTicksInCall = 0;
  QObject::connect(Find<QTimer>("Timer"), &QTimer::timeout, window.get(), [&] {
    if (InFirstDownload()) ++clockTicksInCall;
  });
  auto* cancel = Find<QPushButton>("btnCancel");
  bool cancelEnabledAfterClick = true;
  QString logAfterClick;
  bool returnedBeforeClickDone = true;
  DuringFirstDownload([&] {
    QTest::mouseClick(cancel, Qt::LeftButton);
    cancelEnabledAfterClick = cancel->isEnabled();
    logAfterClick = Find<QPlainTextEdit>("redStatus")->toPlainText();
    returnedBeforeClickDone = !InFirstDownload();
  });
  QTest::mouseClick(Find<QPushButton>("btnBegin"), Qt::LeftButton);

  ASSERT_TRUE(actedDuringCall) << Joined(Log());
  EXPECT_GT(clockTicksInCall, 0);
  // The click was taken while the call was still under way, and shown.
  EXPECT_FALSE(returnedBeforeClickDone);
  EXPECT_FALSE(cancelEnabledAfterClick);
  EXPECT_TRUE(logAfterClick.endsWith("*** Process Cancelled\n\tFirmware may not be properly loaded and "
                                     "device may not run\n\tReload firmware again"))
      << logAfterClick.toStdString();
  // It took effect when the call returned: the part went in, the rest of
  // the set and the restart were skipped, the adapter was released.
  EXPECT_EQ(TraceCalls(tree), (std::vector<std::string>{
                                  "AdapterIsConnected", "AdapterEraseFlash", "AdapterConnect",
                                  "AdapterGetSerialNumber", "AdapterGetFirmwareVersion",
                                  "AdapterGetDllVersion", "AdapterDownloadHex", "AdapterDisconnect"}));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Erasing Old Firmware...", "Erased Firmware", "Connecting to Brenvik...",
                       "\tUSB Debug Adapter SN = SIM-0001", "\tUSB Debug Adapter Firmware Version = 21",
                       "\tUSB DLL (USBHID.DLL) Version = 4.00 simulated",
                       "Uploading File 1 of 3... B7200_X_1_3.HEX", "*** Process Cancelled",
                       "\tFirmware may not be properly loaded and device may not run",
                       "\tReload firmware again", "File Uploaded", "Disconnecting from Brenvik...",
                       "*** Unable to Flash Brenvik"}));
  EXPECT_TRUE(window->Form().FCancelRequested);
  EXPECT_EQ(window->Form().gbxResults.caption, caption::kError);
  EXPECT_FALSE(window->Form().RunActive());
}

TEST_F(WindowRunTest, AboutIsDisabledAndTheCloseRefusalLeavesTheRunGoing) {
  Open(kSlowDownload);
  QAction* about = Find<QAction>("About");
  EXPECT_TRUE(about->isEnabled());
  bool aboutEnabledInRun = true;
  bool closed = true;
  bool runWentOnUnderTheBox = false;
  QPointer<QMessageBox> box;
  Qt::WindowModality modality = Qt::ApplicationModal;
  std::string text;
  DuringFirstDownload([&] {
    aboutEnabledInRun = about->isEnabled();
    closed = window->close();
    box = window->findChild<QMessageBox*>("NoticeBox");
    if (!box) return;
    modality = box->windowModality();
    text = box->text().toStdString();
  });
  // A second look, later in the same run, finds the box still open.
  QObject::connect(Find<QTimer>("Timer"), &QTimer::timeout, window.get(), [&] {
    if (box && box->isVisible() && TraceCalls(tree).size() > 7) runWentOnUnderTheBox = true;
  });
  QTest::mouseClick(Find<QPushButton>("btnBegin"), Qt::LeftButton);

  ASSERT_TRUE(actedDuringCall) << Joined(Log());
  EXPECT_FALSE(aboutEnabledInRun);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(runWentOnUnderTheBox);
  EXPECT_TRUE(window->boxes.empty());  // nothing went through the modal box
  EXPECT_EQ(modality, Qt::NonModal);
  EXPECT_EQ(text,
            "Cannot close while flashing.\nPlease first press cancel, however,\ndevice may be left "
            "unusable.");
  EXPECT_EQ(Log().back(), "Successfully Flashed Brenvik");
  EXPECT_EQ(TraceCalls(tree), kFullRun);
  EXPECT_TRUE(window->isVisible());
  // After the run both behave as before, and the refusal, which held for
  // the run, is gone with it.
  EXPECT_TRUE(about->isEnabled());
  EXPECT_TRUE(!box || !box->isVisible());
  EXPECT_TRUE(window->close());
}

TEST_F(WindowRunTest, AMenuHintStaysReadableWhileTheRunPumps) {
  Open(kSlowDownload);
  QAction* fileEntry = nullptr;
  for (QAction* a : window->menuBar()->actions())
    if (a->text() == "&File") fileEntry = a;
  ASSERT_NE(fileEntry, nullptr);
  QMenu* file = fileEntry->menu();
  QStatusBar* bar = window->statusBar();
  const QString hint = "Exit application";  // an entry that a run leaves enabled
  DuringFirstDownload([&] {
    QTest::mouseClick(window->menuBar(), Qt::LeftButton, {}, window->menuBar()->actionGeometry(fileEntry).center());
    file->setActiveAction(Find<QAction>("Exit"));
  });
  // Each tick comes after the run's pumps have synced the window.
  int ticksWithHint = 0;
  std::set<std::string> covering;
  QObject::connect(Find<QTimer>("Timer"), &QTimer::timeout, window.get(), [&] {
    if (!actedDuringCall || !window->Form().RunActive() || bar->currentMessage() != hint) return;
    ++ticksWithHint;
    const QRect text(QPoint(0, 0), QSize(bar->fontMetrics().horizontalAdvance(hint) + 8, bar->height()));
    for (QWidget* pane : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (pane->isVisible() && pane->geometry().intersects(text)) covering.insert(pane->objectName().toStdString());
  });
  QTest::mouseClick(Find<QPushButton>("btnBegin"), Qt::LeftButton);

  ASSERT_TRUE(actedDuringCall) << Joined(Log());
  EXPECT_EQ(Log().back(), "Successfully Flashed Brenvik");
  EXPECT_GT(ticksWithHint, 2);
  EXPECT_TRUE(covering.empty()) << *covering.begin();
  file->hide();
  QApplication::processEvents();
  EXPECT_TRUE(bar->currentMessage().isEmpty());
  EXPECT_TRUE(Find<QLabel>("StatusLineVersion")->isVisible());
}

TEST_F(WindowRunTest, FocusGoesToBeginAfterARun) {
  Open("");
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* begin = Find<QPushButton>("btnBegin");
  QTest::mouseClick(begin, Qt::LeftButton);
  EXPECT_EQ(Log().back(), "Successfully Flashed Brenvik");
  EXPECT_EQ(QApplication::focusWidget(), begin)
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
}

}  // namespace
}  // namespace tq::test
