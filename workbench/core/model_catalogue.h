#pragma once
// The model catalogue: the sixteen instrument models by model index (the
// position in the model list), their classes and what choosing one sets.
#include <string>
#include <string_view>

namespace tq {

inline constexpr int kModelY7 = 13;
inline constexpr int kModel8600 = 8;
inline constexpr int kModelCount = 16;

inline bool IsSerialModel(int index) { return static_cast<unsigned>(index) <= 3u; }
inline bool IsUsbAdapterModel(int index) {
  return (index >= 4 && index <= 7) || (index >= 9 && index <= 12) || index == 15;
}
inline bool IsFtpModel(int index) { return index == 8 || index == 14; }

enum class ModelClass { Serial, UsbAdapter, Ftp, Socket };

// Serial is also the layout of any index outside the table (-1 included).
ModelClass ClassOfModel(int index);

struct ModelRow {
  const char* listText;
  const char* deviceWord;
  const char* defaultExt;
  // Open-dialog filter: "description|masks|description|masks...", masks
  // separated by ';'.
  const char* filter;
  const char* document;  // instructions document in Documents/
};

// The row of a model index, or nullptr outside 0-15.
const ModelRow* ModelRowOf(int index);

// Whether a file name matches one of the ';'-separated masks ('*' and '?'
// wildcards). Letters match without regard to case: the instrument files
// arrive as IMG.B80 or img.b80 alike, and Linux names are case-sensitive.
bool MatchesFileMasks(std::string_view fileName, std::string_view masks);

// A mask rewritten so that a case-sensitive wildcard matcher (a file dialog)
// matches it without regard to case: "*.B80" gives "*.[bB]80".
std::string CaseFoldedMask(std::string_view mask);

// The folder part of a flash-file path with its trailing separator ("" for a
// bare name): what "FirmwareDirectory" and the dialog's start folder hold.
std::string FolderPart(const std::string& path);

// A path's extension with its dot, in capitals (".BIN" for "x.bin").
std::string UpperExtension(const std::string& path);

}  // namespace tq
