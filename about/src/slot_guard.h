#pragma once
// Qt's event loop cannot carry an exception, and the library must never let
// one reach its host: every slot and event handler ends its own here.
#include <utility>

namespace kolbrand {

template <class F>
void Guarded(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace kolbrand
