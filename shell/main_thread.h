#pragma once
// Posting work to the main thread's event loop, from any thread; once the
// application has gone, work is dropped.
#include <functional>

namespace quenvex::shell {

void postToMainThread(std::function<void()> work);

}  // namespace quenvex::shell
