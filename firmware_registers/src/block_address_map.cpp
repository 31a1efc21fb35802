/*
 * Builds, once, a read-only map from register block keys to word arrays that hold each block's
 * defaults, maximums and minimums. It also holds rows for collection labels and numbered-label
 * ranges, whose default texts sit in the same word area. Block words start as zeros, take each
 * config record's values converted to the register's own form, and then exact words and texts
 * override the defaults. Lookups bisect the rows by key, and RegisterImageAddress tries blocks,
 * then labels, then ranges, adding the register's low byte as a word index.
 */
#include "block_address_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>

#include "block_lists.h"
#include "build_values.h"
#include "default_data.h"

namespace tq::fw {
namespace {

using tq::regs::RegisterRecord;
namespace TypeCode = tq::regs::TypeCode;

constexpr std::uint32_t kRangeLength = 2048;
// Last key of a numbered-label range minus its first: kLabelsPerRange keys spaced 0x100 apart, so
// a range with first key K matches keys up to K plus this span.
constexpr std::uint32_t kRangeKeySpan = (kLabelsPerRange - 1) * 0x100u;

// A table value in its register's own form: float bits, an integer, or
// nothing for a text (texts come from the exact defaults).
std::uint32_t WordOfValue(float value, std::uint32_t typeCode) {
  if (TypeCode::IsText(typeCode)) return 0;
  if ((typeCode & TypeCode::kKindMask) == TypeCode::kKindFloat) return std::bit_cast<std::uint32_t>(value);
  // Integer kinds are truncated toward zero and saturated: 3.9 gives 3, -1.7 gives -1, stored as
  // 0xFFFFFFFF, and anything at or below INT32_MIN gives 0x80000000.
  const double v = std::trunc(static_cast<double>(value));
  // A NaN fails v == v and yields 0.
  if (!(v == v)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  if (v < 0) {
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return 0x80000000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  }
  return static_cast<std::uint32_t>(v);
}

// Packs text into `items` words of four bytes each, with the first character in the lowest byte;
// bytes past the text are zero, and words past the vector's end are skipped.
void PutText(std::vector<std::uint32_t>& words, std::size_t first, std::uint32_t items, std::string_view text) {
  for (std::uint32_t i = 0; i < items && first + i < words.size(); ++i) {
    std::uint32_t word = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
      const std::size_t at = i * 4 + k;
      if (at < text.size()) word |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[at])) << (8 * k);
    }
    words[first + i] = word;
  }
}

struct BlockWords {
  std::vector<std::uint32_t> defaults, maximums, minimums;
  bool operator==(const BlockWords&) const = default;
};

// Only blocks without zeroDefaults get words, length / 4 of them; maximums and minimums start as
// copies of the all-zero defaults, so items with no config record stay 0 in all three.
std::map<std::uint32_t, BlockWords> WordsOfMapBlocks(const BlockLists& lists) {
  std::map<std::uint32_t, BlockWords> out;
  for (const BlockSpec& b : lists.blocks)
    if (!b.zeroDefaults) out[b.key].defaults.assign(b.length / 4, 0);
  for (auto& [key, w] : out) {
    w.maximums = w.defaults;
    w.minimums = w.defaults;
  }
  const RegisterRecord* config = TQ_BUILD_TABLE(ConfigList);
  for (std::int32_t i = 0; i < TQ_BUILD_TABLE(ConfigListSize); ++i) {
    const RegisterRecord& r = config[i];
    // A record is skipped if its block has no words here or if its low byte lies past the block's
    // word count.
    auto it = out.find(BlockKey(r.RegisterId));
    if (it == out.end()) continue;
    const std::size_t item = r.RegisterId & 0xFFu;
    if (item >= it->second.defaults.size()) continue;
    it->second.defaults[item] = WordOfValue(r.DefaultValue, r.TypeCode);
    it->second.maximums[item] = WordOfValue(r.MaximumValue, r.TypeCode);
    it->second.minimums[item] = WordOfValue(r.MinimumValue, r.TypeCode);
  }
  // Exact words and texts run after the config records, so they override the defaults derived from
  // them; maximums and minimums keep the config values.
  for (const ExactWord& w : ExactWords()) {
    auto it = out.find(BlockKey(w.registerId));
    if (it != out.end() && (w.registerId & 0xFFu) < it->second.defaults.size())
      it->second.defaults[w.registerId & 0xFFu] = w.word;
  }
  for (const ExactText& t : ExactTexts()) {
    auto it = out.find(BlockKey(t.firstId));
    if (it != out.end()) PutText(it->second.defaults, t.firstId & 0xFFu, t.items, t.text);
  }
  return out;
}

// Grows the area by `words` zeroed words, fills them with text and returns the index of the first
// one rather than a pointer, since later growth may move the storage.
std::size_t AppendText(std::vector<std::uint32_t>& area, std::string_view text, std::uint32_t words) {
  const std::size_t at = area.size();
  area.resize(at + words, 0);
  PutText(area, at, words, text);
  return at;
}

BlockAddressMap MakeBlockAddressMap() {
  BlockAddressMap map;
  const BlockLists& lists = TheBlockLists();
  const auto words = WordsOfMapBlocks(lists);

  // Per class: default words of its blocks (equal blocks share one set), then
  // as many maximum words, then as many minimum words.
  struct Pending {
    std::uint32_t key;
    std::size_t defaultIndex, maximumIndex, minimumIndex;
  };
  std::vector<Pending> pending;
  std::map<std::uint32_t, std::vector<std::uint32_t>> keysOfClass;
  // Keys are grouped by class, the key's bits from 20 up; std::map iterates keys in ascending
  // order, so each class list is sorted.
  for (const auto& [key, w] : words) keysOfClass[key >> 20].push_back(key);
  for (const auto& [cls, keys] : keysOfClass) {
    std::vector<std::pair<const BlockWords*, std::size_t>> unique;  // words, offset in class arrays
    std::vector<std::size_t> offsetOfKey;
    std::size_t length = 0;
    for (std::uint32_t key : keys) {
      const BlockWords& w = words.at(key);
      // Sharing works within a class only: a block equal to an earlier one in all three arrays
      // reuses its offset. For example, three 4-word blocks whose first and third are equal get
      // offsets 0, 4 and 0, and a length of 8.
      auto same = std::find_if(unique.begin(), unique.end(), [&](const auto& u) { return *u.first == w; });
      if (same != unique.end()) {
        offsetOfKey.push_back(same->second);
        continue;
      }
      unique.emplace_back(&w, length);
      offsetOfKey.push_back(length);
      length += w.defaults.size();
    }
    const std::size_t base = map.area.size();
    // The class takes 3 * length words: defaults at base, maximums at base + length and minimums
    // at base + 2 * length, each block at the same offset in all three; the example above takes 24
    // words.
    map.area.resize(base + 3 * length, 0);
    for (const auto& [w, offset] : unique) {
      std::copy(w->defaults.begin(), w->defaults.end(), map.area.begin() + static_cast<std::ptrdiff_t>(base + offset));
      std::copy(w->maximums.begin(), w->maximums.end(),
                map.area.begin() + static_cast<std::ptrdiff_t>(base + length + offset));
      std::copy(w->minimums.begin(), w->minimums.end(),
                map.area.begin() + static_cast<std::ptrdiff_t>(base + 2 * length + offset));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::size_t d = base + offsetOfKey[i];
      pending.push_back(Pending{keys[i], d, d + length, d + 2 * length});
    }
  }

  // The archive labels and the numbered-label prefixes, from the build's
  // collection table; their texts lie at the end of the area.
  struct PendingLabel {
    std::size_t row;
    std::size_t text;
  };
  std::vector<PendingLabel> labelTexts, rangeTexts;
  const RegisterRecord* collection = TQ_BUILD_TABLE(CollectionList);
  for (std::int32_t i = 0; i < TQ_BUILD_TABLE(CollectionListSize); ++i) {
    const RegisterRecord& r = collection[i];
    const std::uint32_t length = TypeCode::TextLength(r.TypeCode);
    const std::uint32_t address = r.ImageOffset + kSystemRecordBase;
    // A text length of exactly kRangeLength marks a numbered-label range; its row holds the prefix
    // text, kNumberedLabelSize / 4 words long.
    if (length == kRangeLength) {
      const std::size_t row = map.ranges.size();
      const char* prefix = LabelRangePrefix(row);
      rangeTexts.push_back({row, AppendText(map.area, prefix, kNumberedLabelSize / 4)});
      map.ranges.push_back(LabelRangeRow{BlockKey(r.RegisterId), BlockKey(r.RegisterId) + kRangeKeySpan, address,
                                         kNumberedLabelSize / 4, kNumberedLabelSize / 4, nullptr, nullptr});
    } else {
      const std::size_t row = map.labels.size();
      const LabelDefault d = LabelDefaultOf(row);
      // The default text is cut to the label's own word length.
      const std::uint32_t count = std::min(d.words, length / 4);
      labelTexts.push_back({row, AppendText(map.area, d.text, count)});
      map.labels.push_back(LabelRow{BlockKey(r.RegisterId), address, length / 4, count, nullptr, nullptr});
    }
  }

  // Addresses only once the area has its final size.
  const std::uint32_t* area = map.area.data();
  // Pointers into the area are made only here, after every AppendText, because any resize would
  // have left earlier pointers dangling. Block rows use the same default words for both default
  // sets.
  for (const Pending& p : pending)
    map.blocks.push_back(BlockRow{p.key, area + p.minimumIndex, area + p.maximumIndex, area + p.defaultIndex,
                                  area + p.defaultIndex});
  // Bisect needs rows in ascending key order. Blocks are sorted here, while labels and ranges keep
  // the order of the collection table.
  std::sort(map.blocks.begin(), map.blocks.end(), [](const BlockRow& a, const BlockRow& b) { return a.key < b.key; });
  for (const PendingLabel& l : labelTexts) map.labels[l.row].defaultWords = map.labels[l.row].alternateDefaultWords = area + l.text;
  for (const PendingLabel& l : rangeTexts) map.ranges[l.row].defaultWords = map.ranges[l.row].alternateDefaultWords = area + l.text;
  return map;
}

// The map is complete before any export can run.
[[maybe_unused]] const BlockAddressMap& g_loadedMap = TheBlockAddressMap();

// Binary search over rows in ascending key order: `below` says a row lies before the key and
// `matches` says it holds the key, and the result is the row index or -1. The indices are
// unsigned, so the middle == 0 check keeps high from wrapping below zero.
template <class Rows, class Below, class Matches>
int Bisect(const Rows& rows, std::uint32_t key, Below below, Matches matches) {
  if (rows.empty()) return -1;
  std::uint32_t low = 0;
  std::uint32_t high = static_cast<std::uint32_t>(rows.size() - 1);
  while (low <= high) {
    const std::uint32_t middle = (low + high) / 2;
    if (matches(rows[middle], key)) return static_cast<int>(middle);
    if (below(rows[middle], key)) {
      low = middle + 1;
    } else {
      if (middle == 0) return -1;
      high = middle - 1;
    }
  }
  return -1;
}

}  // namespace

const BlockAddressMap& TheBlockAddressMap() {
  static const BlockAddressMap map = MakeBlockAddressMap();
  return map;
}

int FindBlockRow(std::uint32_t key) {
  return Bisect(
      TheBlockAddressMap().blocks, key, [](const BlockRow& r, std::uint32_t k) { return r.key < k; },
      [](const BlockRow& r, std::uint32_t k) { return r.key == k; });
}

int FindLabelRow(std::uint32_t key) {
  return Bisect(
      TheBlockAddressMap().labels, key, [](const LabelRow& r, std::uint32_t k) { return r.key < k; },
      [](const LabelRow& r, std::uint32_t k) { return r.key == k; });
}

// A range row matches any key from its first key to its last; the ordering uses the last key, so a
// key past a range's end moves the search right.
int FindLabelRange(std::uint32_t key) {
  return Bisect(
      TheBlockAddressMap().ranges, key, [](const LabelRangeRow& r, std::uint32_t k) { return r.lastKey < k; },
      [](const LabelRangeRow& r, std::uint32_t k) { return r.firstKey <= k && k <= r.lastKey; });
}

// defaultSet 1 selects the alternate defaults and any other value the normal ones. Blocks are
// tried before labels and ranges, and the id's low byte is the word index: an id with low byte 5
// yields base + 5.
const std::uint32_t* RegisterImageAddress(std::uint32_t registerId, unsigned defaultSet) {
  const bool alternate = defaultSet == 1;
  const std::uint32_t key = BlockKey(registerId);
  const BlockAddressMap& map = TheBlockAddressMap();
  const std::uint32_t* base = nullptr;
  if (int row = FindBlockRow(key); row >= 0) {
    base = alternate ? map.blocks[row].alternateDefaultWords : map.blocks[row].defaultWords;
  } else if (int label = FindLabelRow(key); label >= 0) {
    base = alternate ? map.labels[label].alternateDefaultWords : map.labels[label].defaultWords;
  } else if (int range = FindLabelRange(key); range >= 0) {
    base = alternate ? map.ranges[range].alternateDefaultWords : map.ranges[range].defaultWords;
  }
  return base == nullptr ? nullptr : base + (registerId & 0xFFu);
}

std::uint32_t LabelWordCount(std::uint32_t registerId) {
  const int row = FindLabelRow(BlockKey(registerId));
  return row < 0 ? 0 : TheBlockAddressMap().labels[row].defaultWordCount;
}

// Copies 4 * words bytes of the label's default text into the image at deviceAddress -
// kSystemRecordBase. It does nothing for an unknown label, for an address below the system base,
// or for a copy that would run past the image's end.
void WriteLabelDefault(std::span<std::uint8_t> systemImage, std::uint32_t deviceAddress, std::uint32_t labelId) {
  const std::uint32_t words = LabelWordCount(labelId);
  const std::uint32_t* text = RegisterImageAddress(labelId, 0);
  if (words == 0 || text == nullptr || deviceAddress < kSystemRecordBase) return;
  const std::size_t at = deviceAddress - kSystemRecordBase;
  if (at + 4u * words > systemImage.size()) return;
  std::memcpy(systemImage.data() + at, text, 4u * words);
}

}  // namespace tq::fw
