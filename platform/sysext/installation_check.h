#pragma once
// The Linux form of activating the packet-tunnel extension: the provider
// executable must be installed (present and executable). Its `--version`
// answer tells which version is installed, to note a replacement.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QObject>

namespace quenvex::sysext {

// The version this host expects of its tunnel provider.
std::string expectedProviderVersion();

// An error naming the path when the provider is missing or not executable.
std::optional<std::string> missingProviderError(const std::filesystem::path& executable);

struct InstalledProvider {
  std::optional<std::string> version;  // nothing when `--version` gave no answer
};

// Runs `<executable> --version` and calls `done` once, on the main thread, with
// its first line of output. Waits as long as the provider takes.
void probeProviderVersion(const std::filesystem::path& executable, QObject* context,
                          std::function<void(InstalledProvider)> done);

}  // namespace quenvex::sysext
