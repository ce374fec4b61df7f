#pragma once
// The per-user folder of runtime state shared with the tunnel provider: its
// control socket, its pid file and the traffic figures it publishes.
// $XDG_RUNTIME_DIR/quenvex when the session has a runtime folder; otherwise a
// private folder of our own in the temporary folder.
#include <filesystem>
#include <optional>
#include <string>

namespace quenvex::netext {

// Never throws: a TMPDIR that names no folder falls back to /tmp.
std::filesystem::path runtimeDirectory();

// Creates `directory` (mode 0700) when missing. An existing one must be a
// real folder (not a link), owned by this user and closed to everyone else,
// as the provider's socket in it is trusted as ours. An error names why not.
std::optional<std::string> preparePrivateDirectory(const std::filesystem::path& directory);

}  // namespace quenvex::netext
