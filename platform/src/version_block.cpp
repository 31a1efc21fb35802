#include "tq/version_block.h"

namespace tq {

std::optional<std::string> ReadVersionValue(const std::filesystem::path&, const std::string&) {
  return std::nullopt;
}

}  // namespace tq
