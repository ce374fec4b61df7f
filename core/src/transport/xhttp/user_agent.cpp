/*
 * Returns a copy of one entry from a fixed five-entry table of browser user-agent strings, with
 * the index chosen by the caller's random source through below(size).
 */
#include "transport/xhttp/user_agent.h"

#include <array>
#include <string_view>

namespace quenvex::transport::xhttp {

namespace {

// The declared size of 5 must equal the initializer count, because random_user_agent passes size()
// to below() as the bound.
constexpr std::array<std::string_view, 5> kDesktopChromeWindows = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/125.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/127.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/128.0.0.0 Safari/537.36",
};

}  // namespace

std::string random_user_agent(runtime::RandomSource& random) {
  return std::string(kDesktopChromeWindows[random.below(kDesktopChromeWindows.size())]);
}

}  // namespace quenvex::transport::xhttp
