/*
 * Checks that a chosen HEX name belongs to a complete image set and lists the part paths in order,
 * or names the first file at fault; the error text turns that result into one log line.
 */
#include "roads/usb/usb_image_set.h"

#include <boost/algorithm/string/predicate.hpp>
#include <filesystem>
#include <fstream>

namespace tq {
namespace fs = std::filesystem;

namespace {

bool IsDigitIn(char c, char low, char high) { return c >= low && c <= high; }

}  // namespace

UsbImageSet CheckUsbImageSet(const std::string& chosen) {
  UsbImageSet set;
  // Positions count back from the end: in B7200_X_2_3.HEX, L is 15, the underscores sit at 7 and
  // 9, N is '3' at 10 and the part '2' at 8, which must lie from 1 to N.
  const size_t L = chosen.size();
  // ..._<part>_<N>.HEX: N right before the extension, the part digit two
  // characters before N.
  const bool form = L >= 8 && chosen[L - 8] == '_' && chosen[L - 6] == '_' &&
                    IsDigitIn(chosen[L - 5], '1', '9') &&
                    IsDigitIn(chosen[L - 7], '1', chosen[L - 5]) &&
                    boost::algorithm::iequals(chosen.substr(L - 4), ".HEX");
  if (!form) {
    set.error = UsbImageSetError::NameForm;
    set.offending = chosen;
    return set;
  }
  const int count = chosen[L - 5] - '0';
  // Each part from 1 to N is rebuilt by swapping in its digit and checked in order, the chosen
  // file included.
  for (int part = 1; part <= count; ++part) {
    std::string path = chosen;
    path[L - 7] = static_cast<char>('0' + part);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      set.error = UsbImageSetError::PartMissing;
    } else if (!std::ifstream(path, std::ios::binary)) {
      set.error = UsbImageSetError::PartUnreadable;
    }
    // The first failing part ends the check, and parts is emptied so a failed set never lists
    // partial paths.
    if (set.error != UsbImageSetError::None) {
      set.offending = path;
      set.parts.clear();
      return set;
    }
    set.parts.push_back(std::move(path));
  }
  return set;
}

std::string UsbImageSetErrorText(const UsbImageSet& set) {
  switch (set.error) {
    case UsbImageSetError::None:
      return "";
    case UsbImageSetError::NameForm:
      // A wrongly formed name shows only its file name, while a missing or unreadable part shows
      // its full path.
      return "Error: " + fs::path(set.offending).filename().string() +
             " does not name a USB image set (a name ending in _<part>_<N>.HEX, N from 1 to 9)";
    case UsbImageSetError::PartMissing:
      return "Error: Image file not found: " + set.offending;
    case UsbImageSetError::PartUnreadable:
      return "Error: Image file cannot be read: " + set.offending;
  }
  return "";
}

}  // namespace tq
