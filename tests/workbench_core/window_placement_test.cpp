// The main window's rectangle kept on the screens: a stored or a designed
// rectangle is cut to the room a screen leaves and moved inside it.
#include <gtest/gtest.h>

#include "window_placement.h"

namespace tq::test {
namespace {

// The first rectangle is the whole screen, the second the room it leaves for windows.
const ScreenArea kLaptop{{0, 0, 1366, 768}, {0, 0, 1366, 768}};
const ScreenArea kLaptopWithPanel{{0, 0, 1366, 768}, {0, 0, 1366, 740}};
const ScreenArea kSmall{{0, 0, 800, 600}, {0, 0, 800, 600}};
// 1920 x 1080 pixels at a scale of 2.
const ScreenArea kScaledFullHd{{0, 0, 960, 540}, {0, 0, 960, 540}};
const ScreenArea kWide{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
const ScreenArea kRightOfWide{{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}};
const FrameMargins kNoFrame{};
// Left, top, right and bottom frame widths.
const FrameMargins kTitleBar{4, 24, 4, 4};

struct Case {
  const char* name;
  WindowRect normal;
  FrameMargins frame;
  std::vector<ScreenArea> screens;
  // The expected rectangle after fitting.
  WindowRect fitted;
  // The expected value of the toPrimaryCorner flag.
  bool toPrimaryCorner;
};

// Makes gtest print the case name instead of the raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FitToScreensTest : public ::testing::TestWithParam<Case> {};

TEST_P(FitToScreensTest, KeepsTheWindowOnAScreen) {
  const Case& c = GetParam();
  const auto fitted = FitToScreens(c.normal, c.frame, c.screens);
  ASSERT_TRUE(fitted.has_value());
  const WindowRect& r = fitted->normal;
  EXPECT_EQ(r, c.fitted) << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
  EXPECT_EQ(fitted->toPrimaryCorner, c.toPrimaryCorner);
}

// Traced cases: with kTitleBar on 740 free rows the bottom becomes 740 - 4 = 736. A window 660
// high running to 960 is moved up to 108..768. One at 3000..3700 on a monitor ending at 3200 is
// moved left to 2500.
const Case kCases[] = {
    {"ADesignedWindowThatFitsStaysAsItIs", {10, 20, 704, 951}, kNoFrame, {kWide}, {10, 20, 704, 951}, false},
    {"TheDesignedHeightIsCutToALaptopScreen", {0, 0, 694, 931}, kNoFrame, {kLaptop}, {0, 0, 694, 768}, false},
    {"TheFrameAndThePanelAreLeftRoom", {0, 0, 694, 931}, kTitleBar, {kLaptopWithPanel}, {4, 24, 698, 736}, false},
    {"NeverBelowTheMinimumWhereTheScreenHoldsIt", {0, 0, 500, 400}, kNoFrame, {kLaptop}, {0, 0, 680, 620}, false},
    {"OnAScreenBelowTheMinimumTheScreenWins", {0, 0, 694, 931}, kNoFrame, {kSmall}, {0, 0, 694, 600}, false},
    {"AScaledFullHdScreenHoldsTheWindowFrameAndAll", {0, 0, 694, 931}, kTitleBar, {kScaledFullHd},
     {4, 24, 698, 536}, false},
    {"AWindowRunningOffTheBottomIsMovedUp", {100, 300, 800, 960}, kNoFrame, {kLaptop}, {100, 108, 800, 768}, false},
    {"ARangeWideRectangleComesBackAsWideAsTheScreen", {-32767, 20, 32767, 680}, kNoFrame, {kLaptop},
     {0, 0, 1366, 660}, true},
    {"ACornerOnNoMonitorGoesToThePrimarysCorner", {-5000, -4000, -4300, -3340}, kTitleBar, {kWide, kRightOfWide},
     {4, 24, 704, 684}, true},
    {"ASecondMonitorKeepsItsWindow", {2000, 100, 2700, 760}, kNoFrame, {kWide, kRightOfWide},
     {2000, 100, 2700, 760}, false},
    {"AWindowBeyondTheSecondMonitorsEdgeIsMovedBack", {3000, 100, 3700, 760}, kNoFrame, {kWide, kRightOfWide},
     {2500, 100, 3200, 760}, false},
};

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, FitToScreensTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the room exceeds the minimum, the minimum holds. Otherwise the room wins: on 540 rows with
// kTitleBar the height is 540 - 24 - 4 = 512.
TEST(MinimumSizeOn, TheMinimumWhereItFitsTheRoomWhereItDoesNot) {
  const auto big = MinimumSizeOn(kWide.available, kTitleBar);
  EXPECT_EQ(big.width, kMinimumWidth);
  EXPECT_EQ(big.height, kMinimumHeight);
  const auto scaled = MinimumSizeOn(kScaledFullHd.available, kTitleBar);
  EXPECT_EQ(scaled.width, kMinimumWidth);
  EXPECT_EQ(scaled.height, 540 - 24 - 4);
  const auto tiny = MinimumSizeOn({0, 0, 600, 400}, kNoFrame);
  EXPECT_EQ(tiny.width, 600);
  EXPECT_EQ(tiny.height, 400);
}

TEST(FitToScreens, ARectangleWithoutWidthOrHeightOrAScreenCannotBeFitted) {
  // Zero width, an inverted height and an empty screen list each give nullopt.
  EXPECT_FALSE(FitToScreens({100, 100, 100, 700}, kNoFrame, {kWide}));
  EXPECT_FALSE(FitToScreens({100, 700, 800, 100}, kNoFrame, {kWide}));
  EXPECT_FALSE(FitToScreens({0, 0, 694, 931}, kNoFrame, {}));
}

}  // namespace
}  // namespace tq::test
