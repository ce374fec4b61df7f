/*
 * Reads the request counter once: at zero, main returns normally; otherwise the process ends via
 * _Exit.
 */
#include "shell/process_end.h"

#include <cstdio>
#include <cstdlib>

#include "engine/host_log.h"
#include "shell/api_request_bridge.h"

namespace quenvex::shell {

int endProcess(int exitCode) {
  const std::size_t running = runningApiRequests();
  if (running == 0) return exitCode;
  engine::hostLog("shell", "closing with " + std::to_string(running) + " API request(s) unanswered");
  // Streams are flushed by hand because _Exit skips stdio flushing.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(exitCode);
}

}  // namespace quenvex::shell
