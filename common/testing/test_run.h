#pragma once
// Where one test run keeps the files its fixtures write (ports, addresses,
// pids, logs) and those its tests leave: the folder QUENVEX_TEST_RUN_DIR that
// the test inherits from the ctest running it, one folder a run, a fixture's
// folder in it by its last name. Outside ctest (unset) the configured path is used as it is.
// testbed/test_run.py is the fixtures' side of this rule and says who makes
// the folder:
//   DIR       -> RUN/<name of DIR>
//   DIR/NAME  -> RUN/<name of DIR>/NAME
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quenvex_test {

// This run's folder of a fixture's configured folder.
inline std::string run_folder(const std::string& configured) {
  const char* run = std::getenv("QUENVEX_TEST_RUN_DIR");
  if (run == nullptr || *run == '\0') return configured;
  std::filesystem::path folder(configured);
  if (!folder.has_filename()) folder = folder.parent_path();  // written with a trailing '/'
  return (std::filesystem::path(run) / folder.filename()).string();
}

// A file of a fixture's configured folder, in this run's folder of it.
inline std::string run_file(const std::string& configured) {
  const std::filesystem::path path(configured);
  return (std::filesystem::path(run_folder(path.parent_path().string())) / path.filename()).string();
}

// Where a test leaves a file for a look after it (a picture of a window):
// this run's folder, or outside ctest the temporary folder.
inline std::filesystem::path run_kept_file(const std::string& name) {
  const char* run = std::getenv("QUENVEX_TEST_RUN_DIR");
  const std::filesystem::path folder =
      run == nullptr || *run == '\0' ? std::filesystem::temp_directory_path() : std::filesystem::path(run);
  return folder / name;
}

// A new folder of the test's own, PREFIX and six random characters, in the
// temporary folder (TMPDIR, which ctest sets to this run's); the caller
// removes it. Empty when none can be made.
inline std::filesystem::path make_temporary_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace quenvex_test
