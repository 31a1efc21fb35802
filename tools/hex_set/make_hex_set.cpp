// make_hex_set FOLDER STEM PARTS [BYTES_PER_PART]
// Writes the set STEM_1_PARTS.HEX ... STEM_PARTS_PARTS.HEX into FOLDER and
// STEM.bin, the image the set puts into the target's flash from address 0.
#include <fstream>
#include <cstdlib>
#include <iostream>

#include "hex_set.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: make_hex_set FOLDER STEM PARTS [BYTES_PER_PART]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string stem = argv[2];
  const int parts = std::atoi(argv[3]);
  const long size = argc > 4 ? std::atol(argv[4]) : 1024;
  // atoi and atol yield 0 for text that is not a number, which the lower bounds reject; e.g. PARTS
  // 3 with 1024 bytes puts the parts at 0, 0x400 and 0x800.
  if (parts < 1 || parts > 9 || size < 1 || size > (1L << 20)) {
    std::cerr << "make_hex_set: PARTS must be 1-9 and BYTES_PER_PART 1-1048576\n";
    return 2;
  }
  std::filesystem::create_directories(folder);
  std::ofstream image(folder / (stem + ".bin"), std::ios::binary);
  for (int part = 1; part <= parts; ++part) {
    const auto bytes = tq::hexset::PartBytes(part, static_cast<size_t>(size));
    std::ofstream hex(tq::hexset::PartPath(folder, stem, part, parts), std::ios::binary);
    hex << tq::hexset::IntelHex(tq::hexset::PartAddress(part, bytes.size()), bytes);
    // Parts are appended to the .bin in order, so each byte's offset in it equals the address its
    // HEX part carries.
    image.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!hex) {
      std::cerr << "make_hex_set: cannot write part " << part << "\n";
      return 1;
    }
  }
  // Only the first part's path is printed; the image stream's state after all parts decides the
  // exit code.
  std::cout << tq::hexset::PartPath(folder, stem, 1, parts).string() << "\n";
  return image ? 0 : 1;
}
