#include "engine/host_log.h"

#include <cstdio>
#include <string>

namespace quenvex::engine {

void hostLog(std::string_view area, std::string_view message) {
  std::string line = "[quenvex] [";
  line.append(area).append("] ").append(message).push_back('\n');
  // One write a line, so lines from several threads do not interleave.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quenvex::engine
