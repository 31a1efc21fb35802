// Which chosen names make a USB image set, and the parts they name.
#include <gtest/gtest.h>
#include <unistd.h>

#include "install_tree.h"
#include "roads/usb/usb_image_set.h"

using namespace tq;
using namespace tq::test;

// Any part names the set; the parts come back in order 1 to N with the chosen folder, and the
// lowercase extension is kept as written.
TEST(UsbImageSet, NamesEveryPartByItsDigit) {
  InstallTree tree("usb-set");
  for (int part = 1; part <= 3; ++part)
    tree.WriteFile("B7200_X_" + std::to_string(part) + "_3.hex", ":00000001FF\r\n");
  const std::string folder = tree.Folder().string() + "/";
  // Any part of the set names the whole set; the extension in any case.
  for (const char* chosen : {"B7200_X_1_3.hex", "B7200_X_2_3.hex"}) {
    const auto set = CheckUsbImageSet(folder + chosen);
    EXPECT_EQ(set.error, UsbImageSetError::None) << chosen;
    EXPECT_EQ(set.parts, (std::vector<std::string>{folder + "B7200_X_1_3.hex",
                                                   folder + "B7200_X_2_3.hex",
                                                   folder + "B7200_X_3_3.hex"}));
  }
}

// The names cover part 0, a part above N, N of 0, another extension, a wrong separator, a missing
// stem and non-digits; each refused name here leaves parts empty, and an empty name is refused the
// same way.
TEST(UsbImageSet, RefusesNamesOutsideTheForm) {
  InstallTree tree("usb-set-form");
  const std::string folder = tree.Folder().string() + "/";
  for (const char* name : {"B_1_0.HEX", "B_4_3.HEX", "B_0_3.HEX", "B_1_3.BIN", "B.HEX", "B-1_3.HEX",
                           "B_1-3.HEX", "_1_3.HE", "B_a_3.HEX", "B_1_x.HEX"}) {
    tree.WriteFile(name, ":00000001FF\r\n");
    const auto set = CheckUsbImageSet(folder + name);
    EXPECT_EQ(set.error, UsbImageSetError::NameForm) << name;
    EXPECT_TRUE(set.parts.empty());
  }
  EXPECT_EQ(CheckUsbImageSet("").error, UsbImageSetError::NameForm);
}

TEST(UsbImageSet, EveryPartMustBeThereAndReadable) {
  InstallTree tree("usb-set-parts");
  const std::string folder = tree.Folder().string() + "/";
  tree.WriteFile("B_1_3.HEX", ":00000001FF\r\n");
  tree.WriteFile("B_3_3.HEX", ":00000001FF\r\n");
  // Part 2 is missing, so it is the offending path and goes into the error text.
  auto set = CheckUsbImageSet(folder + "B_1_3.HEX");
  EXPECT_EQ(set.error, UsbImageSetError::PartMissing);
  EXPECT_EQ(set.offending, folder + "B_2_3.HEX");
  EXPECT_EQ(UsbImageSetErrorText(set), "Error: Image file not found: " + folder + "B_2_3.HEX");

  std::filesystem::create_directory(folder + "B_2_3.HEX");  // a folder is no part
  EXPECT_EQ(CheckUsbImageSet(folder + "B_1_3.HEX").error, UsbImageSetError::PartMissing);
  std::filesystem::remove(folder + "B_2_3.HEX");

  tree.WriteFile("B_2_3.HEX", ":00000001FF\r\n");
  // With no permissions the file exists but cannot be opened, which is a separate error from a
  // missing part.
  std::filesystem::permissions(folder + "B_2_3.HEX", std::filesystem::perms::none);
  if (::geteuid() != 0) {  // root reads any file
    set = CheckUsbImageSet(folder + "B_1_3.HEX");
    EXPECT_EQ(set.error, UsbImageSetError::PartUnreadable);
    EXPECT_EQ(UsbImageSetErrorText(set), "Error: Image file cannot be read: " + folder + "B_2_3.HEX");
  }
}
