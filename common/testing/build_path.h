#pragma once
// Where a test finds what the build made or keeps beside it (the test PKI,
// fixtures, helper programs). The build hands each path relative to the test
// program's own folder, never as an absolute path: two checkouts of one commit
// then compile identical objects, and the compiler cache serves the second.
#include <filesystem>
#include <string>

namespace quenvex_test {

inline std::string build_path(const char* relative_to_program) {
  static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (folder / relative_to_program).lexically_normal().string();
}

}  // namespace quenvex_test
