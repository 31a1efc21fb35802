// A configuration file from outside, converted through the per-firmware
// library's export as the FTP road calls it: once as it came, once sealed
// over whatever was changed in it, so that mutations get past the CRC tests
// to the checks of the contents and to the conversion.
#include <cstddef>
#include <cstdint>

#include "b8x00_registers.h"
#include "configuration_sealer.h"
#include "fuzz_scratch.h"
#include "tq/export.h"

#define TQ_FUZZ_CAT2(a, b) a##b
#define TQ_FUZZ_CAT(a, b) TQ_FUZZ_CAT2(a, b)

extern "C" std::int32_t TQ_CALL TQ_FUZZ_CAT(ConvertToB8600FM, TQ_TABLE_NUMBER)(const char*, const char*,
                                                                               const char*, char*);

namespace {

void Convert(const std::uint8_t* data, std::size_t size) {
  const auto source = tq::fuzz::WriteScratch("source.BDF", data, size);
  const auto destination = tq::fuzz::ScratchFolder() / "converted.BRF";
  char errorText[tq::regs::kConversionErrorTextSize] = {};
  TQ_FUZZ_CAT(ConvertToB8600FM, TQ_TABLE_NUMBER)(source.c_str(), destination.c_str(), "", errorText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Convert(data, size);
  const std::vector<std::uint8_t> sealed = tq::fuzz::Sealed(data, size);
  if (!std::equal(sealed.begin(), sealed.end(), data)) Convert(sealed.data(), sealed.size());
  return 0;
}
