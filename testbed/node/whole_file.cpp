/*
 * Writes the text to a hidden temporary file beside the target, named with the process id, then
 * renames it over the target. If writing or renaming fails, it removes the temporary file and
 * returns false.
 */
#include "node/whole_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quenvex::testbed {

bool write_whole_file(const std::string& path, const std::string& text) {
  const std::filesystem::path target(path);
  std::filesystem::path temporary = target;
  temporary.replace_filename("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, target, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace quenvex::testbed
