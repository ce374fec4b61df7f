#pragma once
// Host log lines: standard output, "[quenvex] [area] message", one line a call.
#include <string_view>

namespace quenvex::engine {

void hostLog(std::string_view area, std::string_view message);

}  // namespace quenvex::engine
