#pragma once
// Loads libApp.so and checks its entry. The library stays loaded for the rest
// of the process: widgets and Qt types it created may outlive any point at
// which unloading would be safe.
#include <expected>
#include <string>

#include "engine/app_interface.h"

namespace quenvex::engine {

// Names the library file in place of the one next to the executable.
inline constexpr const char* kAppLibraryVariable = "QUENVEX_APP_LIBRARY";
inline constexpr const char* kAppLibraryFileName = "libApp.so";

struct AppLibraryError {
  std::string path;
  std::string cause;
  // "cannot start the application library <path>: <cause>"
  std::string text() const;
};

class AppLibrary {
 public:
  static std::expected<AppLibrary, AppLibraryError> load(const std::string& path);

  const QuenvexAppInterface& interface() const { return *interface_; }
  const std::string& path() const { return path_; }

 private:
  AppLibrary(std::string path, const QuenvexAppInterface* interface)
      : path_(std::move(path)), interface_(interface) {}

  std::string path_;
  const QuenvexAppInterface* interface_;
};

// QUENVEX_APP_LIBRARY when set, else libApp.so in the executable's folder.
std::string appLibraryPath();

}  // namespace quenvex::engine
