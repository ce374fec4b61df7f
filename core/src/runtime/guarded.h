#pragma once
// Runs the body of a callback that a C library calls. No exception may cross
// into C: anything thrown becomes the library's failure code.
#include <type_traits>

namespace quenvex::runtime {

template <auto Failure, typename F>
auto guarded(F&& f) noexcept -> std::invoke_result_t<F> {
  try {
    return f();
  } catch (...) {
    return Failure;
  }
}

}  // namespace quenvex::runtime
