/*
 * Picks the per-user runtime folder from the environment and checks that a folder is private
 * before it is used. An absolute XDG_RUNTIME_DIR wins; otherwise the user id names a folder in
 * TMPDIR or /tmp.
 */
#include "netext/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quenvex::netext {
namespace {

bool isDirectory(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::filesystem::path temporaryFolder() {
  // A relative TMPDIR, or one that names no folder, falls back to /tmp.
  if (const char* configured = std::getenv("TMPDIR");
      configured && *configured == '/' && isDirectory(configured)) {
    return configured;
  }
  return "/tmp";
}

}  // namespace

std::filesystem::path runtimeDirectory() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    return std::filesystem::path(runtime) / "quenvex";
  }
  // Not "quenvex-<uid>": that name is the single-instance socket's.
  return temporaryFolder() / ("quenvex-runtime-" + std::to_string(::getuid()));
}

std::optional<std::string> preparePrivateDirectory(const std::filesystem::path& directory) {
  const std::string name = directory.string();
  // EEXIST is no error: whatever exists is checked below.
  if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot create the runtime folder " + name + ": " + std::strerror(errno);
  }
  struct stat info {};
  // lstat does not follow links, so a link to a private folder fails the S_ISDIR test.
  if (::lstat(name.c_str(), &info) != 0) {
    return "cannot read the runtime folder " + name + ": " + std::strerror(errno);
  }
  // Any group or other bit refuses it: 0700 passes, 0750 does not.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return "the runtime folder " + name + " is not a private folder of this user";
  }
  return std::nullopt;
}

}  // namespace quenvex::netext
