#pragma once
// The tunnel configuration manager: owns the tunnel-provider configuration,
// runs the connect chain (activation, save, reload, start), mirrors the
// provider's status into a VpnConnectionState and reads the tunnel's traffic
// figures and active server group. Main thread only, except
// vpnStatusDidChange.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>

#include "netext/configuration_store.h"
#include "netext/provider_session.h"

namespace quenvex::shell {

enum class VpnConnectionState { Disconnected, Connecting, Connected, Disconnecting };

std::string_view stateName(VpnConnectionState state);
VpnConnectionState stateOfProviderStatus(std::optional<int> rawStatus);

inline constexpr const char* kTunnelExtensionIdentifier = "vobu.run.quenvex.mac.tunnel";
inline constexpr const char* kSharedSettingsSuite = "K7QWM2X9PF.group.vobu.run.quenvex";
// The setting naming the tunnel-provider executable, and its default.
inline constexpr const char* kTunnelProviderSetting = "QUENVEX_TUNNEL_PROVIDER";
inline constexpr const char* kDefaultTunnelProvider = "/usr/libexec/quenvex/quenvex-tunnel-provider";

using TrafficMetrics = std::map<std::string, std::int64_t>;
TrafficMetrics zeroMetrics();
TrafficMetrics decodeMetricsReply(const std::optional<QByteArray>& reply);
std::optional<std::int64_t> decodeServerGroupIndexReply(const std::optional<QByteArray>& reply);

struct VpnManagerSetup {
  std::shared_ptr<const netext::ConfigurationStore> store;
  std::filesystem::path providerExecutable;
  std::filesystem::path sharedSettingsFile;
  // The provider's control socket and pid file live here.
  std::filesystem::path runtimeDirectory;
  netext::ProviderTimings providerTimings;

  static VpnManagerSetup fromEnvironment();
};

struct ToggleArguments {
  std::optional<std::string> uuidHex;
  std::optional<std::string> serverGroups;
  std::int64_t speedLimitKbps = 0;
  std::optional<std::string> authToken;
  std::string vlessCarrier = "http2";
};

class VpnManager : public std::enable_shared_from_this<VpnManager> {
 public:
  // Starts loading the configuration; it is ready from a later turn of the
  // event loop.
  static std::shared_ptr<VpnManager> create(VpnManagerSetup setup);
  // The process's instance, created on first use and never destroyed.
  static VpnManager& shared();

  VpnConnectionState connectionState() const { return state_; }
  bool hasManager() const { return configuration_.has_value(); }

  // The toggle step of the VPN channel; returns the state afterwards.
  VpnConnectionState toggle(const ToggleArguments& arguments);
  void connect(std::string uuidHex, std::string serverGroups, std::int64_t speedLimitKbps,
               std::optional<std::string> authToken, std::string vlessCarrier);
  void disconnect();
  void syncStatus();
  // The status notification: may come from any thread.
  void vpnStatusDidChange();

  void metrics(std::function<void(TrafficMetrics)> completion);
  void currentServerGroupIndex(std::function<void(std::optional<std::int64_t>)> completion);

 private:
  explicit VpnManager(VpnManagerSetup setup) : setup_(std::move(setup)) {}

  void loadOrCreateManager();
  int rawStatus() const;
  void failConnect(std::string_view line);
  // The user id stays while a tunnel runs: cleared now, or when it has ended.
  void releaseActiveUuidHex();
  void saveConfiguration();
  void reloadConfiguration();
  void startTunnel();

  VpnManagerSetup setup_;
  std::optional<netext::TunnelConfiguration> configuration_;
  std::unique_ptr<netext::ProviderSession> connection_;
  VpnConnectionState state_ = VpnConnectionState::Disconnected;
  bool clearUuidWhenStopped_ = false;
};

}  // namespace quenvex::shell
