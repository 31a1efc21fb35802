/*
 * Defines the reported version texts; the current version also heads the supported list.
 */
#include "builtin_tables.h"

namespace tq::regs {

const char kCurrentFirmwareVersion[] = "3.005";
const char kSupportedFirmwareVersions[] = "3.005,3.000,2.004,2.002";

}  // namespace tq::regs
