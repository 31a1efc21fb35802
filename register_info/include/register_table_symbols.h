/*
 * Declares, for one table number, the C-linkage symbols of the eight generated lists of that
 * firmware. TQ_REGS_SYM pastes the number and a list name into one identifier.
 * TQ_DECLARE_REGISTER_TABLES expands it for every list and pairs each array with an int32 count
 * symbol whose name ends in Size.
 */
#pragma once
// The generated register tables of one firmware version as the build links
// them in: each table is one read-only array whose element count follows it.
// The symbols are hidden, so every library answers from its own copy.
#include <cstdint>

#include "register_records.h"

// TQ_REGS_SYM(3005, ConfigList) becomes tq_regs_3005_ConfigList; because of ##, a macro passed as
// n is pasted unexpanded.
#define TQ_REGS_SYM(n, name) tq_regs_##n##_##name

// The arrays are declared without a bound, so sizeof cannot be taken on them and the length must
// come from the matching Size constant; extern "C" keeps the pasted names as the link names.
#define TQ_DECLARE_REGISTER_TABLES(n)                                                            \
  extern "C" {                                                                                   \
  extern const tq::regs::CommandRecord TQ_REGS_SYM(n, CommandList)[];                            \
  extern const std::int32_t TQ_REGS_SYM(n, CommandListSize);                                     \
  extern const tq::regs::SlaveStructureRecord TQ_REGS_SYM(n, SlaveStructureList)[];              \
  extern const std::int32_t TQ_REGS_SYM(n, SlaveStructureListSize);                              \
  extern const tq::regs::OverrideRecord TQ_REGS_SYM(n, OverrideList)[];                          \
  extern const std::int32_t TQ_REGS_SYM(n, OverrideListSize);                                    \
  extern const tq::regs::RegisterRecord TQ_REGS_SYM(n, ConfigList)[];                            \
  extern const std::int32_t TQ_REGS_SYM(n, ConfigListSize);                                      \
  extern const tq::regs::RegisterRecord TQ_REGS_SYM(n, CalibrList)[];                            \
  extern const std::int32_t TQ_REGS_SYM(n, CalibrListSize);                                      \
  extern const tq::regs::RegisterRecord TQ_REGS_SYM(n, CollectionList)[];                        \
  extern const std::int32_t TQ_REGS_SYM(n, CollectionListSize);                                  \
  extern const tq::regs::RegisterRecord TQ_REGS_SYM(n, RefList)[];                               \
  extern const std::int32_t TQ_REGS_SYM(n, RefListSize);                                         \
  extern const tq::regs::CollectionId TQ_REGS_SYM(n, NotLegalRelevantCollection)[];              \
  extern const std::int32_t TQ_REGS_SYM(n, NotLegalRelevantCollectionSize);                      \
  }
