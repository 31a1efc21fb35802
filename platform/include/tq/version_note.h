#pragma once
// Layout of the version block as our deliverables carry it: one ELF note in
// an allocated note section, written at build time (cmake/VersionBlock.cmake)
// and read by ReadVersionBlock.
//
// The note's descriptor is a run of zero-terminated UTF-8 strings:
//   "TQVB1", then one or more string tables, each "@" + language code
//   ("040904B0") followed by name, value pairs.
// Like a Windows version resource, readers take the first table listed.
#include <cstddef>
#include <cstdint>

namespace tq::version_note {

inline constexpr char kOwner[] = "Torquelle";
inline constexpr uint32_t kType = 1;
inline constexpr char kMagic[] = "TQVB1";
inline constexpr char kTableMarker = '@';

constexpr std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

template <std::size_t N>
struct Note {
  uint32_t namesz;
  uint32_t descsz;
  uint32_t type;
  char name[Align4(sizeof(kOwner))];
  unsigned char desc[Align4(N)];
};

template <std::size_t N>
constexpr Note<N> MakeNote(const unsigned char (&desc)[N]) {
  Note<N> note{};
  note.namesz = sizeof(kOwner);
  note.descsz = N;
  note.type = kType;
  for (std::size_t i = 0; i < sizeof(kOwner); ++i) note.name[i] = kOwner[i];
  for (std::size_t i = 0; i < N; ++i) note.desc[i] = desc[i];
  return note;
}

}  // namespace tq::version_note
