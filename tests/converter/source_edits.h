#pragma once
// Edits of sample configuration files for the refusal tests: bits flipped,
// records changed, and the CRCs over the change recomputed where a test
// means the damage to be sealed.
#include <cstring>
#include <vector>

#include "configuration_reader.h"

namespace tq::test {

using Bytes = std::vector<std::uint8_t>;

inline const char* const k3000 = "sample_3000.BDF";
inline const char* const k3005 = "sample_3005.BRF";

inline std::size_t DataEnd(const ParsedRecord& r) { return r.groupAt + 10 + r.data.size(); }

// Record positions in the samples: info, system, calibration, archive, network.
enum : std::size_t { kInfo, kSystem, kCalibration, kArchive, kNetwork };

inline void FlipBit(Bytes& bytes, std::size_t at, int bit = 0) {
  bytes[at] ^= static_cast<std::uint8_t>(1u << bit);
}

inline ParsedRecord Record(const Bytes& bytes, std::size_t index) {
  return ParseConfiguration(bytes).records.at(index);
}

// The file rewritten from its records with every size and CRC outside the
// records' data as the format gives them, after `change` altered the records.
template <class Change>
Bytes Resealed(const Bytes& bytes, Change change) {
  ParsedConfiguration parsed = ParseConfiguration(bytes);
  change(parsed.records);
  return AssembleConfiguration(bytes, parsed.records);
}

// The same with the CRCs inside every blocked record recomputed too: what a
// tool that seals whatever it writes makes of the change.
template <class Change>
Bytes Sealed(const Bytes& bytes, Change change) {
  return Resealed(bytes, [&](std::vector<ParsedRecord>& records) {
    change(records);
    for (std::size_t i = kSystem; i < records.size(); ++i) SealInside(records[i]);
  });
}

inline void SetVersionText(Bytes& bytes, const char* text) {
  std::memset(bytes.data() + 29, 0, 20);
  std::memcpy(bytes.data() + 29, text, std::strlen(text));
}

inline Bytes WithVersionText(Bytes bytes, const char* text) {
  SetVersionText(bytes, text);
  return Resealed(bytes, [](std::vector<ParsedRecord>&) {});
}

}  // namespace tq::test
