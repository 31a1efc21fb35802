#pragma once
// A USB image set: N Intel HEX files in one folder whose names differ only
// in the part digit, as in B7200_X_1_3.HEX, B7200_X_2_3.HEX, B7200_X_3_3.HEX.
// The user names one of them; the whole set is checked before the target is
// touched.
#include <string>
#include <vector>

namespace tq {

enum class UsbImageSetError { None, NameForm, PartMissing, PartUnreadable };

struct UsbImageSet {
  std::vector<std::string> parts;  // part i at index i - 1
  UsbImageSetError error = UsbImageSetError::None;
  std::string offending;  // the chosen name or the part at fault
};

// The set named by `chosen`: a name ending in _<part>_<N>.HEX (extension in
// any case) with N from 1 to 9 and the part digit from 1 to N, and every
// part present and readable.
UsbImageSet CheckUsbImageSet(const std::string& chosen);

// One line per error, naming the file at fault.
std::string UsbImageSetErrorText(const UsbImageSet& set);

}  // namespace tq
