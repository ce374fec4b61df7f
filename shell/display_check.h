#pragma once
// Whether there is a display to open the window on. Without one Qt would
// abort with a long message; this says what to do instead.
#include <optional>
#include <string>

namespace quenvex::shell {

inline constexpr const char* kNoDisplayText =
    "no display: DISPLAY and WAYLAND_DISPLAY are unset; QT_QPA_PLATFORM=offscreen runs it headless";

// The line to print when neither a display nor a Qt platform is set.
std::optional<std::string> missingDisplay();

}  // namespace quenvex::shell
