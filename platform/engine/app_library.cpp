#include "engine/app_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace quenvex::engine {
namespace {

std::string lastLoaderError() {
  const char* text = dlerror();
  return text ? text : "unknown loader error";
}

}  // namespace

std::string AppLibraryError::text() const { return "cannot start the application library " + path + ": " + cause; }

std::expected<AppLibrary, AppLibraryError> AppLibrary::load(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(AppLibraryError{path, lastLoaderError()});
  auto entry = reinterpret_cast<QuenvexAppEntryFunction>(dlsym(handle, QUENVEX_APP_ENTRY_SYMBOL));
  if (!entry) return std::unexpected(AppLibraryError{path, std::string("no entry ") + QUENVEX_APP_ENTRY_SYMBOL});
  const QuenvexAppInterface* interface = entry();
  if (!interface) return std::unexpected(AppLibraryError{path, "the entry returned no interface"});
  if (interface->version != QUENVEX_APP_INTERFACE_VERSION) {
    return std::unexpected(AppLibraryError{
        path, "interface version " + std::to_string(interface->version) + ", the host speaks version " +
                  std::to_string(QUENVEX_APP_INTERFACE_VERSION)});
  }
  if (!interface->create_root_widget || !interface->shut_down) {
    return std::unexpected(AppLibraryError{path, "the interface lacks a function"});
  }
  return AppLibrary(path, interface);
}

std::string appLibraryPath() {
  if (const char* path = std::getenv(kAppLibraryVariable); path && *path) return path;
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  const auto folder = error ? std::filesystem::current_path() : executable.parent_path();
  return (folder / kAppLibraryFileName).string();
}

}  // namespace quenvex::engine
