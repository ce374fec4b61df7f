#pragma once
// Posting work to the main thread's event loop, from any thread.
#include <functional>

namespace quenvex::shell {

void postToMainThread(std::function<void()> work);

}  // namespace quenvex::shell
