#pragma once
// Decides which group and which server each new tunnel uses: periodic group
// rotation, failover with cooldowns, the reaction to a server under pressure
// and the QUIC carrier backoff. One per context, shared with its tunnels.
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "client/client/connection_pool.h"
#include "client/client/server_config_error.h"
#include "client/client/server_setup.h"
#include "runtime/environment.h"

namespace quenvex::client {

inline constexpr std::uint32_t kRotationMinSeconds = 1080;  // 18 minutes
inline constexpr std::uint32_t kRotationMaxSeconds = 1500;  // 25 minutes
inline constexpr auto kPressureHold = std::chrono::seconds(30);
inline constexpr auto kGroupCooldown = std::chrono::seconds(300);
inline constexpr auto kQuicBackoff = std::chrono::seconds(60);
// Share of choices that prefer a "backend" server; the rest prefer "cdn".
inline constexpr std::uint32_t kBackendPercent = 30;

using ServerGroups = std::vector<std::vector<ServerSetup>>;

struct SelectedServer {
  ServerSetup server;
  std::size_t group_index = 0;
};

struct SelectorState {
  std::vector<std::optional<runtime::Instant>> group_cooldowns;
  runtime::Instant rotate_at;
  runtime::Instant pressure_hold_until;
  std::optional<runtime::Instant> quic_backoff_until;
  std::size_t active_group = 0;
};

class ServerSelector {
 public:
  static std::expected<std::shared_ptr<ServerSelector>, ServerConfigError> from_json(
      std::string_view json, runtime::Environment env = {});
  static std::expected<std::shared_ptr<ServerSelector>, ServerConfigError> create(
      ServerGroups groups, runtime::Environment env = {});

  SelectedServer select_server();
  // A server of another group than `failed`; nothing with fewer than two
  // groups. Does not change the active group.
  std::optional<SelectedServer> try_next_group(std::size_t failed);
  // True when the active group was switched.
  bool notify_pressure();
  void set_active_group(std::size_t index);
  void notify_group_failure(std::size_t index);
  bool quic_carrier_available();
  void notify_quic_carrier_failure();

  const ServerGroups& groups() const { return groups_; }
  const std::shared_ptr<ConnectionPool>& pool() const { return pool_; }
  const runtime::Environment& env() const { return env_; }
  SelectorState state() const;

 private:
  // Only create() makes one: it refuses empty groups, which every choice
  // would index.
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  ServerSelector(Passkey, ServerGroups groups, runtime::Environment env);

 private:
  runtime::Duration rotation_delay();
  ServerSetup pick_server(std::size_t group);
  bool cooling(const SelectorState& s, std::size_t group, runtime::Instant now) const;

  const ServerGroups groups_;
  const runtime::Environment env_;
  const std::shared_ptr<ConnectionPool> pool_ = std::make_shared<ConnectionPool>();
  mutable std::mutex mutex_;
  SelectorState state_;
};

}  // namespace quenvex::client
