#pragma once
// Checks of a configuration file against the format and against the
// per-firmware register tables of a delivered Registers/ folder: whether it
// is sealed, and whether it carries the values of the file it was made from.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "configuration_reader.h"

namespace tq::test {

// What is wrong with `c` as a sealed file of `versionText`: the header holds
// another version, a CRC does not match its bytes (inside the records too:
// record headers and blocks), the end marker is missing or the device
// header's record count or total size disagrees with the file. Empty when
// it is sound.
std::vector<std::string> SealFaults(const ParsedConfiguration& c, const std::string& versionText);

// What the converter of firmware `table` (its library in `registers`)
// says of `file` as a source: empty when it takes the file, else the text of
// the rule the file breaks. The conversion goes to a private folder that is
// removed again; throws when the library or its converter cannot be had.
std::string ConverterRefusal(const std::filesystem::path& registers, const std::filesystem::path& file, int table);

struct CarriedValues {
  std::size_t compared = 0;  // registers whose value matched, up to the first that did not
  std::string fault;         // the first register that did not carry its value; empty when all did
};

// Every configuration register of `source` (table number fromTable) that
// the target's table holds under the same match id carries the source's
// value in `target`; a register reference carries its target counterpart's
// id. The tables come from the libraries in `registers`; throws when one
// cannot be loaded.
CarriedValues CheckValuesCarried(const std::filesystem::path& registers, const ParsedConfiguration& source,
                                 int fromTable, const ParsedConfiguration& target, int toTable);

}  // namespace tq::test
