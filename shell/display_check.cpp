/*
 * A variable counts only when it is present and not empty, and any one of the three suffices; an
 * empty DISPLAY alone still gives the message.
 */
#include "shell/display_check.h"

#include <cstdlib>

namespace quenvex::shell {
namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

std::optional<std::string> missingDisplay() {
  if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM")) return std::nullopt;
  return kNoDisplayText;
}

}  // namespace quenvex::shell
