// A serial image checked against a model's segment table and sum layout.
// The first byte picks the model, the rest is the image.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "roads/serial/serial_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int model = data[0] % 4;
  const std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  std::istringstream in(image);
  tq::serial::CheckImageSums(in, image.size(), *tq::serial::SegmentTableFor(model),
                             tq::serial::SumLayoutFor(model));
  tq::serial::FileNameFits83(image);
  return 0;
}
