#pragma once
// Reading os-release(5): KEY=VALUE lines whose values follow shell quoting.
#include <optional>

#include <QString>

namespace quenvex::device {

// The value of `key` in the text of an os-release file (the last assignment
// wins, as in a shell), unquoted; nullopt when the key is absent or empty.
std::optional<QString> osReleaseValue(const QString& text, const QString& key);

}  // namespace quenvex::device
