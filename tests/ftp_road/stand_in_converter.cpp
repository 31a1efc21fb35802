// Stand-in converter of one per-firmware register library: the output is the
// source with the target's version text in its header, which is all the
// road looks at.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tq/export.h"

#define TQ_CAT2(a, b, c) a##b##c
#define TQ_CAT(a, b, c) TQ_CAT2(a, b, c)

namespace {
constexpr size_t kVersionOffset = 29;
constexpr size_t kVersionField = 20;

void CopyText(char* out, const char* text) {
  if (out) std::strncpy(out, text, 37);
}
}  // namespace

TQ_EXPORT std::int32_t TQ_CALL TQ_CAT(ConvertToB8600FM, TQ_STAND_IN_TABLE, )(const char* source,
                                                                          const char* destination,
                                                                          const char* version, char* errorText) {
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kVersionOffset + kVersionField) {
    CopyText(errorText, "Source file too short");
    return 0;
  }
  std::memset(bytes.data() + kVersionOffset, 0, kVersionField);
  std::memcpy(bytes.data() + kVersionOffset, version, std::min(std::strlen(version), kVersionField - 1));
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    CopyText(errorText, "Destination not writable");
    return 0;
  }
  return 1;
}
