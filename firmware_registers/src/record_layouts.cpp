/*
 * Lists every known record layout and finds one by record kind and signature with a linear search.
 * Find is constexpr, so the static_asserts check at compile time that the build's own signatures
 * are present with the sizes, block counts and table number the build expects. A missing layout
 * would dereference null inside a constant expression, which fails the build.
 */
#include "record_layouts.h"

#include "build_values.h"

namespace tq::fw {
namespace {

// The system and network entries exist once per firmware table number. The calibration and archive
// entries carry 0 because every build shares them.
constexpr RecordLayout kLayouts[] = {
    {Record::System, 0x850CFED3u, 124640, 544, 79536, 3005},
    {Record::System, 0x2D84E9F4u, 124468, 544, 79364, 3000},
    {Record::Network, 0x1A72B204u, 1420, 6, 1420, 3005},
    {Record::Network, 0xBB2009E7u, 1196, 4, 1196, 3000},
    {Record::Calibration, kCalibrationSignature, 49256, 0, 64, 0},
    {Record::Archive, kArchiveSignature, 3236, 5, 1012, 0},
};

constexpr const RecordLayout* Find(Record record, std::uint32_t signature) {
  for (const RecordLayout& l : kLayouts)
    if (l.record == record && l.signature == signature) return &l;
  return nullptr;
}

// The build's own layouts are among those it knows, with its own sizes.
static_assert(Find(Record::System, kBuild.systemSignature)->dataSize == kBuild.systemSize);
static_assert(Find(Record::System, kBuild.systemSignature)->tableNumber == kBuild.tableNumber);
static_assert(Find(Record::Network, kBuild.networkSignature)->dataSize == kBuild.networkSize);
static_assert(Find(Record::Network, kBuild.networkSignature)->blockCount == kBuild.networkBlocks);
static_assert(Find(Record::Network, kBuild.networkSignature)->tableNumber == kBuild.tableNumber);
static_assert(Find(Record::Calibration, kCalibrationSignature)->dataSize == kBuild.calibrationSize);
static_assert(Find(Record::Archive, kArchiveSignature)->dataSize == kBuild.archiveSize);

}  // namespace

const RecordLayout* FindLayout(Record record, std::uint32_t signature) { return Find(record, signature); }

}  // namespace tq::fw
