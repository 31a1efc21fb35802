// Command-line arguments, one a line: each option parsed, the batch test
// and the address check applied.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg);) args.push_back(arg);
  for (const auto& arg : args) {
    const tq::CommandLineOption option = tq::ParseOption(arg);
    if (option.letter == 'i') tq::IsDottedIPv4(option.value);
  }
  tq::HasFileOption(args);
  return 0;
}
