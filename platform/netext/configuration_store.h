#pragma once
// The tunnel-provider configuration and where it is kept: one JSON file in the
// XDG config location, mode 0600 (it holds the bearer token), replaced
// atomically so that a crash during a save leaves the old file whole.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenvex::netext {

struct TunnelProviderProtocol {
  std::string providerBundleIdentifier;
  std::string serverAddress;
  std::map<std::string, std::string> providerConfiguration;
  friend bool operator==(const TunnelProviderProtocol&, const TunnelProviderProtocol&) = default;
};

struct TunnelConfiguration {
  std::optional<TunnelProviderProtocol> protocolConfiguration;
  std::string localizedDescription;
  bool enabled = false;
  friend bool operator==(const TunnelConfiguration&, const TunnelConfiguration&) = default;
};

class ConfigurationStore {
 public:
  explicit ConfigurationStore(std::filesystem::path file) : file_(std::move(file)) {}
  virtual ~ConfigurationStore() = default;

  // $XDG_CONFIG_HOME/quenvex/tunnel-provider.json (~/.config when unset).
  static std::filesystem::path defaultFile();

  const std::filesystem::path& file() const { return file_; }

  // The stored configurations: none when no file exists yet.
  virtual std::expected<std::vector<TunnelConfiguration>, std::string> loadAll() const;
  virtual std::optional<std::string> save(const TunnelConfiguration& configuration) const;
  // Reads the stored configuration back into `configuration`.
  virtual std::optional<std::string> load(TunnelConfiguration& configuration) const;

 private:
  std::filesystem::path file_;
};

std::filesystem::path xdgConfigHome();

}  // namespace quenvex::netext
