#pragma once
// Reads a configuration file of any firmware version record by record and
// writes it in this build's layout: records whose layout already matches
// are taken over, the others rebuilt from factory defaults with the
// source's values moved in by match id.
#include <optional>

#include "conversion_error.h"
#include "converter_tables.h"

namespace tq::fw {

// The source is read whole and checked before the target is created; the
// target appears only when the whole file has been written: it is written
// beside the target under a temporary name and renamed.
std::optional<ConversionError> ConvertConfigurationFile(ConverterTables& tables, const char* sourcePath,
                                                        const char* targetPath);

}  // namespace tq::fw
