#pragma once
// The end of the program once its last window has closed and the application
// layer has shut down (its state saved as it went).
//
// API requests may still run then: each blocks a worker in the core for up to
// 45 s, and its answer would go to a caller that is gone. Nothing waits for
// them: while any runs, the process ends here at once (the standard streams
// flushed first), as the library teardown that a normal return starts would
// run under their feet.
namespace quenvex::shell {

// Returns `exitCode` when no request runs; otherwise ends the process with it.
int endProcess(int exitCode);

}  // namespace quenvex::shell
