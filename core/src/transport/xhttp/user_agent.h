#pragma once
// Browser user-agent strings for the carrier's requests: desktop Chrome on
// Windows, one of a few current versions, picked once per connection.
#include <string>

#include "runtime/random.h"

namespace quenvex::transport::xhttp {

std::string random_user_agent(runtime::RandomSource& random);

}  // namespace quenvex::transport::xhttp
