#pragma once
// What a request's runtime carries besides its io_context: the clock and
// the random source that every time- or chance-dependent rule reads.
#include <memory>

#include "runtime/clock.h"
#include "runtime/random.h"

namespace quenvex::runtime {

struct Environment {
  std::shared_ptr<Clock> clock = system_clock();
  std::shared_ptr<RandomSource> random = system_random();
};

}  // namespace quenvex::runtime
