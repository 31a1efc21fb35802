#pragma once
// A table and its element count, always taken from the same library.
#include <cstdint>

namespace tq::regs {

template <class R>
struct TableView {
  const R* records = nullptr;
  std::int32_t count = 0;

  const R* begin() const { return records; }
  const R* end() const { return records + (count > 0 ? count : 0); }
};

}  // namespace tq::regs
