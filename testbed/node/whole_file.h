#pragma once
// A file that a reader waits for (a port or address file), written whole at
// once: the reader finds no file or the whole text, never the empty file a
// plain write creates first.
#include <string>

namespace quenvex::testbed {

// Writes `text` to a temporary file beside `path` and renames it into place.
// False when either step failed (nothing is left behind then).
bool write_whole_file(const std::string& path, const std::string& text);

}  // namespace quenvex::testbed
