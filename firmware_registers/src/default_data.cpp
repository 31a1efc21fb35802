/*
 * Builds the factory defaults that live outside the register tables: exact words and texts keyed
 * by register id, a test for the slave groups whose defaults are all zero, and row lookups for
 * archive-label texts and numbered-label prefixes. The word and text lists are built once, on the
 * first call, into function-local statics. The returned spans therefore stay valid for the rest of
 * the program. The build's table number decides how many wireless and wired groups receive
 * host-name and SSID texts.
 */
#include "default_data.h"

#include <array>
#include <vector>

#include "build_values.h"

#ifndef TQ_WEB_USER_DEFAULT_PASSWORD
#error "TQ_WEB_USER_DEFAULT_PASSWORD must give web user 1's factory password"
#endif

namespace tq::fw {
namespace {

constexpr std::uint32_t kEthernetConfig = 0x50101100u;
constexpr std::uint32_t kWebUsers = 0x50101300u;
constexpr std::uint32_t kWebUserCount = 20;
constexpr std::uint32_t kWebUserItems = 10;  // name 4, password 4, read, write
constexpr std::uint32_t kAdminPermission = 0x80000000u;
constexpr std::uint32_t kUserPermission = 0x01000000u;
constexpr std::uint32_t kHostNameItem = 1;
constexpr std::uint32_t kSsidItem = 5;
constexpr const char* kHostName = "Brenvik8600";

// Packs four octets with the first in the top byte. The exact-word list stores these as raw words
// because a float default cannot hold them.
constexpr std::uint32_t Address(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

std::vector<ExactWord> MakeExactWords() {
  std::vector<ExactWord> words = {
      {kEthernetConfig + 1, Address(192, 168, 0, 40)},   // static address
      {kEthernetConfig + 2, Address(192, 168, 0, 254)},  // gateway
      {kEthernetConfig + 3, Address(255, 255, 255, 0)},  // net mask
      {kEthernetConfig + 4, Address(9, 9, 9, 9)},        // primary DNS
      {kEthernetConfig + 5, Address(1, 1, 1, 1)},        // secondary DNS
      {kEthernetConfig + 6, 1},                          // user-account configuration
  };
  for (std::uint32_t user = 0; user < kWebUserCount; ++user) {
    const std::uint32_t permission = user == 0 ? kAdminPermission : kUserPermission;
    // Items 8 and 9 of each user are its two permission words. User 0 gets the admin bit on both,
    // the others the user bit. For example, user 3's pair lands at kWebUsers + 30 + 8 and
    // kWebUsers + 30 + 9.
    words.push_back({kWebUsers + user * kWebUserItems + 8, permission});
    words.push_back({kWebUsers + user * kWebUserItems + 9, permission});
  }
  return words;
}

std::vector<ExactText> MakeExactTexts() {
  std::vector<ExactText> texts;
  for (std::uint32_t user = 0; user < kWebUserCount; ++user) {
    const std::uint32_t first = kWebUsers + user * kWebUserItems;
    // Only user 0 has a name and password set here. The other users are given empty texts over the
    // same four-item fields.
    texts.push_back({first, 4, user == 0 ? "admin" : ""});
    texts.push_back({first + 4, 4, user == 0 ? TQ_WEB_USER_DEFAULT_PASSWORD : ""});
  }
#if TQ_TABLE_NUMBER == 3005
  const std::uint32_t wwanGroups[] = {0x50101400u, 0x50101500u};
  const char* wwanSsids[] = {"MyNetwork", kHostName};
  const std::uint32_t wanGroups[] = {0x50101700u, 0x50101800u};
#else
  const std::uint32_t wwanGroups[] = {0x50101400u};
  const char* wwanSsids[] = {kHostName};
  const std::uint32_t wanGroups[] = {0x50101600u};
#endif
  // Each wireless group gets the host name from item 1 over four words and its SSID from item 5
  // over eight words.
  for (std::size_t i = 0; i < std::size(wwanGroups); ++i) {
    texts.push_back({wwanGroups[i] + kHostNameItem, 4, kHostName});
    texts.push_back({wwanGroups[i] + kSsidItem, 8, wwanSsids[i]});
  }
  for (std::uint32_t group : wanGroups) texts.push_back({group + kHostNameItem, 4, kHostName});
  return texts;
}

constexpr std::array<const char*, 42> kFlowComputerLabels = {
    "B8600",        "Diff Pres",    "Stat Pres",    "RTD1",         "RTD2",         "Analog1",      "Analog2",
    "Analog3",      "Analog4",      "PulseIn1",     "PulseIn2",     "PulseIn3",     "FlowRun1",     "FlowRun2",
    "Gas1",         "Gas2",         "Gas3",         "Gas4",         "Gas5",         "Gas6",         "Gas7",
    "Gas8",         "Calculator1",  "Calculator2",  "Calculator3",  "Calculator4",  "Calculator5",  "Calculator6",
    "Calculator7",  "Calculator8",  "AO_1_PRES_OR", "AO_1_PID",     "AO_2_PRES_OR", "AO_2_PID",     "DV_1_PRES_OR",
    "DV_1_PID",     "AO_1_PRES_OR", "AO_1_PID",     "AO_2_PRES_OR", "AO_2_PID",     "DV_1_PRES_OR", "DV_1_PID"};
// Rows 0 to 41 take the flow-computer labels above, rows 42 to 77 are empty one-word labels, and
// rows 78 to 82 are the identification labels. kLabelRows (83) is one past the last of these (78 +
// 5).
constexpr std::size_t kFirstEmptyLabel = 42;
constexpr std::size_t kFirstIdentification = 78;
constexpr std::array<LabelDefault, 5> kIdentificationLabels = {
    LabelDefault{"Company", 2}, {"Site", 2}, {"Field", 2}, {"Location", 3}, {"Legal", 2}};
constexpr std::array<const char*, kLabelRanges> kPrefixes = {"P1_", "P2_", "P3_", "TCP1_", "TCP2_", "USB1_"};

}  // namespace

std::span<const ExactWord> ExactWords() {
  static const std::vector<ExactWord> words = MakeExactWords();
  return words;
}

std::span<const ExactText> ExactTexts() {
  static const std::vector<ExactText> texts = MakeExactTexts();
  return texts;
}

// Compares the top twelve bits and the group nibble at bits 8 to 11. For example, 0x40F00A00 has
// group 0xA and passes, while 0x40F00D00 has group 0xD and fails.
bool HasZeroDefaults(std::uint32_t blockKey) {
  // Protocol Manager / Slave Device, groups Slave Info to AN Config, any instance.
  const std::uint32_t group = (blockKey >> 8) & 0xFu;
  return (blockKey & 0xFFF00000u) == 0x40F00000u && group >= 6 && group <= 0xC;
}

LabelDefault LabelDefaultOf(std::size_t row) {
  // Row 1 gets three words and the other flow-computer rows four. As an example, row 80 maps to
  // identification entry 2, which has two words. Rows from kLabelRows on get zero words.
  if (row < kFirstEmptyLabel) return {kFlowComputerLabels[row], row == 1 ? 3u : 4u};
  if (row < kFirstIdentification) return {"", 1};
  if (row < kLabelRows) return kIdentificationLabels[row - kFirstIdentification];
  return {"", 0};
}

// Rows past the six prefixes return an empty prefix instead of indexing out of range.
const char* LabelRangePrefix(std::size_t row) { return row < kPrefixes.size() ? kPrefixes[row] : ""; }

}  // namespace tq::fw
