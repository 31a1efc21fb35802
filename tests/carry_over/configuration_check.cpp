/*
 * Turns the seal and carry-over checks into test expectations: each fault becomes a non-fatal
 * failure, so one test reports them all.
 */
#include "configuration_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "configuration_faults.h"

namespace tq::test {

void ExpectSealed(const ParsedConfiguration& c, const std::string& versionText) {
  for (const auto& fault : SealFaults(c, versionText)) ADD_FAILURE() << fault;
}

std::size_t ExpectValuesCarried(const ParsedConfiguration& source, int fromTable, const ParsedConfiguration& target,
                                int toTable) {
  // The register tables are read from the Registers folder under TQ_BIN_DIR, and the compared
  // count is returned even when a fault was reported.
  const CarriedValues carried =
      CheckValuesCarried(std::filesystem::path(TQ_BIN_DIR) / "Registers", source, fromTable, target, toTable);
  if (!carried.fault.empty()) ADD_FAILURE() << carried.fault;
  return carried.compared;
}

}  // namespace tq::test
