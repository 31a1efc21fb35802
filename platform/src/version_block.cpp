/*
 * Reads a version block stored as an ELF note. It checks the identification bytes, takes the word
 * size and byte order, and collects note regions from the section headers, or from the program
 * headers when there are no section headers. It then scans each region's notes for the owner and
 * type given by version_note, and splits the matching descriptor into named tables of key/value
 * strings. ElfFile checks every read against the file size, so bad offsets end as Damaged instead
 * of reading past the file. Field and ReadVersionValue look only in the first table.
 */
#include "tq/version_block.h"

#include <elf.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "tq/version_note.h"

namespace tq {
namespace fs = std::filesystem;

const char* VersionBlockStatusText(VersionBlockStatus status) {
  switch (status) {
    case VersionBlockStatus::Found: return "version block found";
    case VersionBlockStatus::FileMissing: return "file does not exist";
    case VersionBlockStatus::Unreadable: return "file cannot be read";
    case VersionBlockStatus::NotElf: return "not an ELF file";
    case VersionBlockStatus::Damaged: return "ELF headers lie outside the file";
    case VersionBlockStatus::NoBlock: return "no version block";
  }
  return "unknown status";
}

// Linear search; when a key repeats, the first entry wins.
std::optional<std::string> VersionStringTable::Value(const std::string& name) const {
  for (const auto& [key, value] : entries)
    if (key == name) return value;
  return std::nullopt;
}

// kValueNotAvailable marks a missing block, while "" marks a block without that key, so callers
// can tell the two apart.
std::string VersionBlockResult::Field(const std::string& name) const {
  if (!Found()) return kValueNotAvailable;
  return tables.front().Value(name).value_or("");
}

namespace {

// Notes larger than this are not ours; skipping them bounds what one
// damaged header can make us allocate.
constexpr uint64_t kMaxNoteArea = 1 << 20;

struct Region {
  uint64_t offset;
  uint64_t size;
  uint64_t align;
};

// Bounded reads of one file, in the file's byte order and word size.
class ElfFile {
 public:
  ElfFile(std::ifstream& in, uint64_t size) : in_(in), size_(size) {}

  bool Fits(uint64_t offset, uint64_t length) const {
    // Written as a subtraction after checking the offset, so offset + length cannot overflow.
    // Example: size 100, offset 90, length 20 fails because 20 > 10.
    return offset <= size_ && length <= size_ - offset;
  }

  bool FitsArray(uint64_t offset, uint64_t count, uint64_t entrySize) const {
    // Dividing before multiplying keeps count * entrySize from overflowing; an entry size of zero
    // is rejected.
    return entrySize != 0 && count <= size_ / entrySize && Fits(offset, count * entrySize);
  }

  bool Read(uint64_t offset, void* out, uint64_t length) {
    if (!Fits(offset, length)) return false;
    // Clears eof/fail left by an earlier short read, or the seek and read would do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(length));
    return static_cast<uint64_t>(in_.gcount()) == length;
  }

  void SetFormat(bool is64, bool bigEndian) {
    is64_ = is64;
    bigEndian_ = bigEndian;
  }
  bool Is64() const { return is64_; }

  // Unsigned field of `width` bytes at `pos` within a header held in `buf`.
  uint64_t Field(const unsigned char* buf, std::size_t pos, std::size_t width) const {
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Example: bytes 01 02 at pos with width 2 give 0x0201 little-endian and 0x0102 big-endian.
      const std::size_t idx = bigEndian_ ? pos + i : pos + width - 1 - i;
      v = (v << 8) | buf[idx];
    }
    return v;
  }
  uint64_t Word(const unsigned char* buf, std::size_t pos32, std::size_t pos64) const {
    return is64_ ? Field(buf, pos64, 8) : Field(buf, pos32, 4);
  }

 private:
  std::ifstream& in_;
  uint64_t size_;
  bool is64_ = false;
  bool bigEndian_ = false;
};

// Splits the descriptor into its string tables; nullopt when it is not ours.
std::optional<std::vector<VersionStringTable>> ParseDescriptor(std::string_view desc) {
  // The descriptor must be a run of NUL-terminated strings; a trailing part without its NUL
  // rejects it all. The first part must be the magic. A part starting with kTableMarker opens a
  // table named by the rest; every other part is a key followed by its value, added to the last
  // opened table.
  std::vector<std::string_view> parts;
  while (!desc.empty()) {
    const auto end = desc.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    parts.push_back(desc.substr(0, end));
    desc.remove_prefix(end + 1);
  }
  if (parts.empty() || parts.front() != version_note::kMagic) return std::nullopt;
  std::vector<VersionStringTable> tables;
  for (std::size_t i = 1; i < parts.size();) {
    const auto part = parts[i];
    if (!part.empty() && part.front() == version_note::kTableMarker) {
      tables.push_back({std::string(part.substr(1)), {}});
      ++i;
      continue;
    }
    // A key before any table, or a key without a value, rejects the whole descriptor.
    if (tables.empty() || i + 1 >= parts.size()) return std::nullopt;
    tables.back().entries.emplace_back(std::string(part), std::string(parts[i + 1]));
    i += 2;
  }
  // Magic alone, with no table, is not a block.
  if (tables.empty()) return std::nullopt;
  return tables;
}

std::optional<std::vector<VersionStringTable>> FindInNotes(ElfFile& elf, const Region& region) {
  if (region.size > kMaxNoteArea || !elf.Fits(region.offset, region.size)) return std::nullopt;
  std::string area(region.size, '\0');
  if (!elf.Read(region.offset, area.data(), region.size)) return std::nullopt;
  // Only an alignment of 8 is used as given; anything else, 0 and 1 included, is read as 4.
  const uint64_t align = region.align == 8 ? 8 : 4;
  // Rounds up to the alignment: with align 4, n = 5 gives 8.
  auto padded = [align](uint64_t n) { return (n + align - 1) & ~(align - 1); };
  const auto* bytes = reinterpret_cast<const unsigned char*>(area.data());
  uint64_t pos = 0;
  // Each note starts with three 4-byte fields (namesz, descsz, type), in both word sizes.
  while (region.size - pos >= 12) {
    const uint64_t namesz = elf.Field(bytes, pos, 4);
    const uint64_t descsz = elf.Field(bytes, pos + 4, 4);
    const uint64_t type = elf.Field(bytes, pos + 8, 4);
    pos += 12;
    // A note that overruns the region ends the scan of this region only.
    if (padded(namesz) > region.size - pos) break;
    const std::string_view name(area.data() + pos, namesz);
    pos += padded(namesz);
    if (descsz > region.size - pos) break;
    const std::string_view desc(area.data() + pos, descsz);
    // The descriptor's padding is clipped at the region end, so a last note without its padding
    // still counts.
    pos += std::min(padded(descsz), region.size - pos);
    if (type == version_note::kType &&
        name == std::string_view(version_note::kOwner, sizeof(version_note::kOwner))) {
      // A matching note whose descriptor does not parse does not end the search; a later note may
      // still match.
      if (auto tables = ParseDescriptor(desc)) return tables;
    }
  }
  return std::nullopt;
}

VersionBlockResult Status(VersionBlockStatus status) { return {status, {}}; }

}  // namespace

VersionBlockResult ReadVersionBlock(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return Status(VersionBlockStatus::FileMissing);
  // Folders, devices and other non-regular files are reported Unreadable.
  if (!fs::is_regular_file(file, ec)) return Status(VersionBlockStatus::Unreadable);
  const auto size = fs::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (ec || !in) return Status(VersionBlockStatus::Unreadable);

  ElfFile elf(in, size);
  std::array<unsigned char, 64> header{};
  if (!elf.Read(0, header.data(), EI_NIDENT) ||
      std::memcmp(header.data(), ELFMAG, SELFMAG) != 0)
    return Status(VersionBlockStatus::NotElf);
  const auto cls = header[EI_CLASS];
  const auto data = header[EI_DATA];
  if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB))
    return Status(VersionBlockStatus::NotElf);
  elf.SetFormat(cls == ELFCLASS64, data == ELFDATA2MSB);
  const std::size_t headerSize = elf.Is64() ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  // The first read took only the 16 identification bytes; the whole header is read once its size
  // is known. The 64-byte buffer fits either class.
  if (!elf.Read(0, header.data(), headerSize)) return Status(VersionBlockStatus::Damaged);

  // Header offsets per class: e_phoff 28/32, e_shoff 32/40, e_phentsize 42/54, e_phnum 44/56,
  // e_shentsize 46/58, e_shnum 48/60.
  const uint64_t phoff = elf.Word(header.data(), 28, 32);
  const uint64_t shoff = elf.Word(header.data(), 32, 40);
  const uint64_t phentsize = elf.Field(header.data(), elf.Is64() ? 54 : 42, 2);
  const uint64_t phnum = elf.Field(header.data(), elf.Is64() ? 56 : 44, 2);
  const uint64_t shentsize = elf.Field(header.data(), elf.Is64() ? 58 : 46, 2);
  uint64_t shnum = elf.Field(header.data(), elf.Is64() ? 60 : 48, 2);

  const std::size_t minSh = elf.Is64() ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  const std::size_t minPh = elf.Is64() ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  std::array<unsigned char, sizeof(Elf64_Shdr)> entry{};

  // Section headers name each note section; a stripped file may have none,
  // then the note segments of the program headers hold the same notes.
  std::vector<Region> regions;
  // Section headers win whenever they are there, even if none is a note; the program headers are
  // then not read.
  if (shoff != 0 && shentsize >= minSh) {
    // With a count of zero, the real number of sections is taken from the sh_size field of entry
    // 0.
    if (shnum == 0) {  // more sections than the header can count
      if (!elf.Read(shoff, entry.data(), minSh)) return Status(VersionBlockStatus::Damaged);
      shnum = elf.Word(entry.data(), 20, 32);
    }
    if (!elf.FitsArray(shoff, shnum, shentsize)) return Status(VersionBlockStatus::Damaged);
    for (uint64_t i = 0; i < shnum; ++i) {
      if (!elf.Read(shoff + i * shentsize, entry.data(), minSh))
        return Status(VersionBlockStatus::Damaged);
      // sh_type sits at 4; sh_offset at 16/24, sh_size at 20/32 and sh_addralign at 32/48.
      if (elf.Field(entry.data(), 4, 4) == SHT_NOTE)
        regions.push_back({elf.Word(entry.data(), 16, 24), elf.Word(entry.data(), 20, 32),
                           elf.Word(entry.data(), 32, 48)});
    }
  } else if (phoff != 0 && phentsize >= minPh) {
    if (!elf.FitsArray(phoff, phnum, phentsize)) return Status(VersionBlockStatus::Damaged);
    for (uint64_t i = 0; i < phnum; ++i) {
      if (!elf.Read(phoff + i * phentsize, entry.data(), minPh))
        return Status(VersionBlockStatus::Damaged);
      // p_type sits at 0. For 64-bit, p_offset is at 8, p_filesz at 32 and p_align at 48. For
      // 32-bit, they are at 4, 16 and 28.
      if (elf.Field(entry.data(), 0, 4) != PT_NOTE) continue;
      if (elf.Is64())
        regions.push_back({elf.Field(entry.data(), 8, 8), elf.Field(entry.data(), 32, 8),
                           elf.Field(entry.data(), 48, 8)});
      else
        regions.push_back({elf.Field(entry.data(), 4, 4), elf.Field(entry.data(), 16, 4),
                           elf.Field(entry.data(), 28, 4)});
    }
  }

  // A region outside the file does not stop the search. The file is reported Damaged only when no
  // other region yields a block.
  bool damaged = false;
  for (const Region& region : regions) {
    if (!elf.Fits(region.offset, region.size)) {
      damaged = true;
      continue;
    }
    if (auto tables = FindInNotes(elf, region))
      return {VersionBlockStatus::Found, std::move(*tables)};
  }
  return Status(damaged ? VersionBlockStatus::Damaged : VersionBlockStatus::NoBlock);
}

// nullopt covers both a missing block and a block without that key.
std::optional<std::string> ReadVersionValue(const fs::path& file, const std::string& name) {
  const auto block = ReadVersionBlock(file);
  if (!block.Found()) return std::nullopt;
  return block.tables.front().Value(name);
}

}  // namespace tq
