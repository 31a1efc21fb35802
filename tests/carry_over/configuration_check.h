#pragma once
// Checks of a configuration file the instrument received, against the
// delivered per-firmware register tables, as test expectations.
#include <cstddef>
#include <string>

#include "configuration_reader.h"

namespace tq::test {

// Header, file and every record CRC match, the header holds `versionText`
// and the device header's record count was all there was.
void ExpectSealed(const ParsedConfiguration& c, const std::string& versionText);

// Every configuration register of `source` (table number fromTable) that
// the target's table holds under the same match id carries the source's
// value in `target`; a register reference carries its target counterpart's
// id. Returns how many registers were compared.
std::size_t ExpectValuesCarried(const ParsedConfiguration& source, int fromTable, const ParsedConfiguration& target,
                                int toTable);

}  // namespace tq::test
