/*
 * Builds a ServerSelector from server-groups JSON or ready groups and answers each tunnel's choice
 * of group and server. from_json reads and validates, and create refuses empty inputs before
 * construction. Every mutation of the shared SelectorState happens under mutex_. Rotation,
 * failover, pressure and QUIC backoff all read the clock first and then compare against the
 * instants stored in that state.
 */
#include "client/client/server_selector.h"

#include "client/client/server_groups_json.h"
#include "crypto/bytes.h"

namespace quenvex::client {

namespace {

// Checks run in a fixed order, and the first one to fail names the kind: the address, then a hex
// key of exactly 32 bytes, then a type of "cdn" or "backend".
std::expected<ServerSetup, ServerConfigError::Kind> validate(const JsonServerSetup& json) {
  auto addr = SocketAddr::parse(json.server_addr);
  if (!addr) return std::unexpected(ServerConfigError::Kind::InvalidServerAddr);
  auto key = decode_hex(json.signing_key_hex);
  if (!key || key->size() != 32) return std::unexpected(ServerConfigError::Kind::InvalidSigningKey);
  if (json.type != "cdn" && json.type != "backend")
    return std::unexpected(ServerConfigError::Kind::InvalidServerType);
  ServerSetup setup;
  std::copy(key->begin(), key->end(), setup.signing_key.begin());
  setup.decoy_sni = json.decoy_sni;
  setup.addr = *addr;
  setup.is_cdn = json.type == "cdn";
  return setup;
}

// choices must not be empty, because an index is drawn from its size.
template <typename T>
T pick(runtime::RandomSource& random, const std::vector<T>& choices) {
  return choices[random.below(static_cast<std::uint32_t>(choices.size()))];
}

}  // namespace

// A JSON error carries the reader's message with group and server 0. A validation error carries
// the indices of the first bad server. Emptiness is left to create.
std::expected<std::shared_ptr<ServerSelector>, ServerConfigError> ServerSelector::from_json(
    std::string_view json, runtime::Environment env) {
  auto parsed = read_server_groups_json(json);
  if (!parsed) return std::unexpected(ServerConfigError{ServerConfigError::Kind::Json, 0, 0, parsed.error()});
  ServerGroups groups;
  for (std::size_t g = 0; g < parsed->size(); ++g) {
    auto& group = groups.emplace_back();
    const auto& servers = (*parsed)[g].servers;
    for (std::size_t s = 0; s < servers.size(); ++s) {
      auto setup = validate(servers[s]);
      if (!setup) return std::unexpected(ServerConfigError{setup.error(), g, s, {}});
      group.push_back(std::move(*setup));
    }
  }
  return create(std::move(groups), std::move(env));
}

std::expected<std::shared_ptr<ServerSelector>, ServerConfigError> ServerSelector::create(
    ServerGroups groups, runtime::Environment env) {
  if (groups.empty()) return std::unexpected(ServerConfigError{ServerConfigError::Kind::NoServerGroups});
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (groups[g].empty())
      return std::unexpected(ServerConfigError{ServerConfigError::Kind::EmptyServerGroup, g});
  return std::make_shared<ServerSelector>(Passkey{}, std::move(groups), std::move(env));
}

// Every group starts uncooled, with a random active group and the first rotation 18–25 minutes
// out. The pressure hold has already expired, so the first notify_pressure can act.
ServerSelector::ServerSelector(Passkey, ServerGroups groups, runtime::Environment env)
    : groups_(std::move(groups)), env_(std::move(env)) {
  const auto now = env_.clock->now();
  state_.group_cooldowns.assign(groups_.size(), std::nullopt);
  state_.active_group = env_.random->below(static_cast<std::uint32_t>(groups_.size()));
  state_.rotate_at = now + rotation_delay();
  state_.pressure_hold_until = now;
}

runtime::Duration ServerSelector::rotation_delay() {
  return std::chrono::seconds(env_.random->in_range(kRotationMinSeconds, kRotationMaxSeconds));
}

bool ServerSelector::cooling(const SelectorState& s, std::size_t group, runtime::Instant now) const {
  return s.group_cooldowns[group] && *s.group_cooldowns[group] > now;
}

ServerSetup ServerSelector::pick_server(std::size_t group) {
  // below(100) >= 30 prefers cdn in 70 of 100 draws. If the group has none of the preferred type,
  // the other type is used.
  const bool prefer_cdn = env_.random->below(100) >= kBackendPercent;
  std::vector<const ServerSetup*> preferred, others;
  for (const auto& s : groups_[group]) (s.is_cdn == prefer_cdn ? preferred : others).push_back(&s);
  return *pick(*env_.random, preferred.empty() ? others : preferred);
}

// On rotation, candidates are the groups that are neither active nor cooling; for example, with 3
// groups, 0 active and 2 cooling, only group 1 remains. If every group is cooling, cooldowns are
// ignored. With one group, that group stays.
SelectedServer ServerSelector::select_server() {
  const auto now = env_.clock->now();
  std::size_t group;
  {
    std::lock_guard lock(mutex_);
    if (now >= state_.rotate_at) {
      const std::size_t n = groups_.size();
      std::vector<std::size_t> candidates;
      for (std::size_t g = 0; g < n; ++g)
        if ((n < 2 || g != state_.active_group) && !cooling(state_, g, now)) candidates.push_back(g);
      if (candidates.empty())
        for (std::size_t g = 0; g < n; ++g)
          if (n < 2 || g != state_.active_group) candidates.push_back(g);
      state_.active_group = pick(*env_.random, candidates);
      state_.rotate_at = now + rotation_delay();
    }
    group = state_.active_group;
  }
  return {pick_server(group), group};
}

// Falls back to ignoring cooldowns when all other groups cool. With at least two groups this
// always leaves a candidate.
std::optional<SelectedServer> ServerSelector::try_next_group(std::size_t failed) {
  const std::size_t n = groups_.size();
  if (n < 2) return std::nullopt;
  const auto now = env_.clock->now();
  std::vector<std::size_t> candidates;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t g = 0; g < n; ++g)
      if (g != failed && !cooling(state_, g, now)) candidates.push_back(g);
  }
  if (candidates.empty())
    for (std::size_t g = 0; g < n; ++g)
      if (g != failed) candidates.push_back(g);
  const std::size_t group = pick(*env_.random, candidates);
  return SelectedServer{pick_server(group), group};
}

// k is in [0, n-2], so the new group always differs; with n=3 and 1 active, the new group is 2 or
// 0. Further pressure is then ignored for 30 s.
bool ServerSelector::notify_pressure() {
  const std::size_t n = groups_.size();
  if (n < 2) return false;
  const auto now = env_.clock->now();
  std::lock_guard lock(mutex_);
  if (now < state_.pressure_hold_until) return false;
  const std::size_t k = env_.random->below(static_cast<std::uint32_t>(n - 1));
  state_.active_group = (state_.active_group + 1 + k) % n;
  state_.rotate_at = now + rotation_delay();
  state_.pressure_hold_until = now + kPressureHold;
  return true;
}

void ServerSelector::set_active_group(std::size_t index) {
  if (index >= groups_.size()) return;
  const auto now = env_.clock->now();
  std::lock_guard lock(mutex_);
  state_.active_group = index;
  state_.rotate_at = now + rotation_delay();
  // Clears the pressure hold, so pressure may switch away from this group at once.
  state_.pressure_hold_until = now;
}

void ServerSelector::notify_group_failure(std::size_t index) {
  if (index >= groups_.size()) return;
  const auto now = env_.clock->now();
  std::lock_guard lock(mutex_);
  // A new failure restarts the cooldown rather than extending it.
  state_.group_cooldowns[index] = now + kGroupCooldown;
}

bool ServerSelector::quic_carrier_available() {
  const auto now = env_.clock->now();
  std::lock_guard lock(mutex_);
  if (!state_.quic_backoff_until) return true;
  if (*state_.quic_backoff_until > now) return false;
  // An expired backoff is cleared when it is read, so the next failure starts a fresh 60 s.
  state_.quic_backoff_until.reset();
  return true;
}

void ServerSelector::notify_quic_carrier_failure() {
  const auto now = env_.clock->now();
  std::lock_guard lock(mutex_);
  state_.quic_backoff_until = now + kQuicBackoff;
}

// Returns a copy taken under the lock.
SelectorState ServerSelector::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace quenvex::client
