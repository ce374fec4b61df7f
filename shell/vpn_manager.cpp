/*
 * Keeps the tunnel configuration and a session with the tunnel-provider process, and drives
 * connecting and disconnecting through a chain of asynchronous steps. create posts
 * loadOrCreateManager to the main thread. Until it runs there is no configuration: connect aborts,
 * and metrics and currentServerGroupIndex give neutral answers. A connect runs through activation,
 * saveConfiguration, reloadConfiguration and startTunnel, each result handled on the main thread,
 * and any failure ends in failConnect. toggle, connect and disconnect set state_ ahead of the
 * provider, and syncStatus corrects it whenever the session reports a status change.
 */
#include "shell/vpn_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "engine/host_log.h"
#include "netext/runtime_directory.h"
#include "netext/shared_settings.h"
#include "shell/active_user_id.h"
#include "shell/main_thread.h"
#include "shell/system_extension_activator.h"

namespace quenvex::shell {
namespace {

// The full set of traffic keys: zeroMetrics, decodeMetricsReply and the shared-settings path all
// yield exactly these nine.
constexpr const char* kMetricKeys[] = {"uploadBytesPerSecond",
                                       "downloadBytesPerSecond",
                                       "uploadAvgBytesPerSecond10s",
                                       "downloadAvgBytesPerSecond10s",
                                       "totalUploadBytes",
                                       "totalDownloadBytes",
                                       "totalBytes",
                                       "latestLatencyMs",
                                       "avgLatencyMs10s"};

void log(std::string_view area, const std::string& message) { engine::hostLog(area, message); }

// A JSON number as a 64-bit integer, the fraction cut toward zero.
std::int64_t integerOf(const QJsonValue& value) {
  // Anything that is not a JSON number, such as a string, null or a missing key, reads as 0; Qt
  // holds every JSON number as a double.
  if (!value.isDouble()) return 0;
  const double number = std::trunc(value.toDouble());
  if (std::isnan(number)) return 0;
  // Clamps out-of-range values. The literal rounds to 2^63, the first double past the int64
  // maximum, so 1e19 becomes INT64_MAX instead of overflowing the cast.
  if (number >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (number <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(number);
}

bool hasNonBlank(const std::string& text) {
  // Taking unsigned char keeps isspace defined for bytes above 127; an empty text counts as blank.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
}

std::string managerWord(bool present) { return present ? "ok" : "nil"; }

}  // namespace

std::string_view stateName(VpnConnectionState state) {
  switch (state) {
    case VpnConnectionState::Connecting: return "connecting";
    case VpnConnectionState::Connected: return "connected";
    case VpnConnectionState::Disconnecting: return "disconnecting";
    // Disconnected falls through to the shared return, so even an out-of-range enum value gets a
    // name.
    case VpnConnectionState::Disconnected: break;
  }
  return "disconnected";
}

VpnConnectionState stateOfProviderStatus(std::optional<int> rawStatus) {
  // No status counts as -1. Raw 2, 3 and 5 map to connecting, connected and disconnecting; every
  // other value, -1 included, maps to disconnected.
  switch (rawStatus.value_or(-1)) {
    case 2: return VpnConnectionState::Connecting;
    case 3: return VpnConnectionState::Connected;
    case 5: return VpnConnectionState::Disconnecting;
    default: return VpnConnectionState::Disconnected;
  }
}

TrafficMetrics zeroMetrics() {
  TrafficMetrics zeros;
  for (const char* key : kMetricKeys) zeros[key] = 0;
  return zeros;
}

TrafficMetrics decodeMetricsReply(const std::optional<QByteArray>& reply) {
  // Starts from zeros, so a missing reply, non-object JSON or a missing key gives 0 for that
  // figure instead of an absent key.
  TrafficMetrics metrics = zeroMetrics();
  if (!reply) return metrics;
  const QJsonDocument document = QJsonDocument::fromJson(*reply);
  if (!document.isObject()) return metrics;
  const QJsonObject object = document.object();
  // Keys in the reply outside kMetricKeys are ignored.
  for (const char* key : kMetricKeys) metrics[key] = integerOf(object.value(key));
  return metrics;
}

std::optional<std::int64_t> decodeServerGroupIndexReply(const std::optional<QByteArray>& reply) {
  // Expects plain decimal text with an optional sign, for example "3", "+3" or "-1"; an absent or
  // empty reply means no index.
  if (!reply || reply->isEmpty()) return std::nullopt;
  std::string_view text(reply->constData(), static_cast<size_t>(reply->size()));
  const bool negative = text.front() == '-';
  if (text.front() == '+' || negative) text.remove_prefix(1);
  // A bare sign, whitespace or any non-digit rejects the whole reply.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Parsed with its sign so that the most negative value fits.
  const std::string signedDigits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  // from_chars fails for digits beyond int64, for example 9223372036854775808, which then yields
  // no index.
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

VpnManagerSetup VpnManagerSetup::fromEnvironment() {
  // An unset or empty variable selects kDefaultTunnelProvider.
  const char* provider = std::getenv(kTunnelProviderSetting);
  return VpnManagerSetup{
      .store = std::make_shared<netext::ConfigurationStore>(netext::ConfigurationStore::defaultFile()),
      .providerExecutable = provider && *provider ? provider : kDefaultTunnelProvider,
      .sharedSettingsFile = netext::sharedSettingsFile(kSharedSettingsSuite),
      .runtimeDirectory = netext::runtimeDirectory()};
}

std::shared_ptr<VpnManager> VpnManager::create(VpnManagerSetup setup) {
  // Built with new because the constructor is private. The shared_ptr must own the object before
  // loadOrCreateManager runs, since that method takes weak_from_this.
  std::shared_ptr<VpnManager> manager(new VpnManager(std::move(setup)));
  manager->loadOrCreateManager();
  return manager;
}

VpnManager& VpnManager::shared() {
  // Lives for the whole process: never destroyed after the event loop is gone.
  static auto* instance = new std::shared_ptr<VpnManager>(create(VpnManagerSetup::fromEnvironment()));
  return **instance;
}

int VpnManager::rawStatus() const {
  // -1 means no configuration or no session yet, which stateOfProviderStatus maps to disconnected.
  return configuration_ && connection_ ? static_cast<int>(connection_->status()) : -1;
}

void VpnManager::loadOrCreateManager() {
  log("init", "loadOrCreateManager start");
  // Deferred to the main thread so create returns at once; the weak pointer drops the work if the
  // manager is gone by then.
  postToMainThread([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    auto loaded = self->setup_.store->loadAll();
    if (!loaded) log("init", "loadAllFromPreferences error: " + loaded.error());
    const size_t count = loaded ? loaded->size() : 0;
    // Only the first stored configuration is used. With none, or after a load error, an empty one
    // is made, so configuration_ is always set once this has run.
    self->configuration_ = count > 0 ? std::move(loaded->front()) : netext::TunnelConfiguration{};
    self->connection_ = std::make_unique<netext::ProviderSession>(
        netext::ProviderPaths{self->setup_.runtimeDirectory}, self->setup_.providerTimings,
        [](const std::string& line) { log("provider", line); });
    // The observers capture the weak pointer, not self, so the session the manager owns never
    // keeps the manager alive.
    self->connection_->setStatusObserver([weak] {
      if (auto alive = weak.lock()) alive->vpnStatusDidChange();
    });
    self->connection_->setEndObserver([weak] {
      auto alive = weak.lock();
      // Acts only when releaseActiveUuidHex deferred the clear because the provider was still
      // running.
      if (!alive || !alive->clearUuidWhenStopped_) return;
      alive->clearUuidWhenStopped_ = false;
      set_active_uuid_hex(std::nullopt);
    });
    log("init", "loadAllFromPreferences count=" + std::to_string(count) +
                    " isNew=" + (count == 0 ? "true" : "false"));
    // A provider started before this host still runs its tunnel, with the
    // user id of the configuration it was started with.
    if (self->connection_->attach() && self->configuration_->protocolConfiguration) {
      const auto& stored = self->configuration_->protocolConfiguration->providerConfiguration;
      // An empty stored id is skipped, which leaves the active id as it was.
      if (auto uuid = stored.find("uuidHex"); uuid != stored.end() && !uuid->second.empty()) {
        set_active_uuid_hex(uuid->second);
      }
    }
    log("init", "manager ready, status=" + std::to_string(self->rawStatus()));
    // Sets state_ from an attached provider's status, so the host can start out connected.
    self->syncStatus();
  });
}

VpnConnectionState VpnManager::toggle(const ToggleArguments& arguments) {
  // The log shows -1 for an absent id, which keeps it apart from an empty one (0).
  const std::string uuidLength = arguments.uuidHex ? std::to_string(arguments.uuidHex->size()) : "-1";
  log("toggle", "called stateBefore=" + std::string(stateName(state_)) + " uuidHex_len=" + uuidLength);
  log("toggle", "VpnManager.toggle state=" + std::string(stateName(state_)) +
                    " manager=" + managerWord(hasManager()) + " uuidHex_len=" + uuidLength);
  switch (state_) {
    case VpnConnectionState::Disconnected:
      // Both guards only log; state_ stays disconnected and is returned unchanged.
      if (!arguments.uuidHex || arguments.uuidHex->empty()) {
        log("toggle", "guard failed: uuidHex nil or empty");
      } else if (!arguments.serverGroups || arguments.serverGroups->empty()) {
        log("toggle", "guard failed: serverGroups nil or empty");
      } else {
        connect(*arguments.uuidHex, *arguments.serverGroups, arguments.speedLimitKbps, arguments.authToken,
                arguments.vlessCarrier);
      }
      break;
    case VpnConnectionState::Connected: disconnect(); break;
    case VpnConnectionState::Connecting:
    case VpnConnectionState::Disconnecting: log("toggle", "ignoring — already transitioning"); break;
  }
  log("toggle", "returning stateAfter=" + std::string(stateName(state_)));
  // After a connect this is connecting, unless connect aborted for lack of a configuration.
  return state_;
}

void VpnManager::connect(std::string uuidHex, std::string serverGroups, std::int64_t speedLimitKbps,
                         std::optional<std::string> authToken, std::string vlessCarrier) {
  log("connect",
      "enter uuidHex_len=" + std::to_string(uuidHex.size()) + " manager=" + managerWord(hasManager()));
  // Before loadOrCreateManager has run there is nothing to store into, so state_ stays
  // disconnected.
  if (!configuration_) {
    log("connect", "ABORT: manager is nil — loadOrCreateManager not finished yet");
    return;
  }
  // The id is published before the chain starts; failConnect releases it again if any step fails.
  set_active_uuid_hex(uuidHex);
  // Cancels a clear deferred by an earlier disconnect, so the old tunnel's end does not wipe the
  // new id.
  clearUuidWhenStopped_ = false;
  // A missing or whitespace-only token is stored as an empty string.
  const std::string token = authToken && hasNonBlank(*authToken) ? *authToken : std::string();

  netext::TunnelProviderProtocol protocol =
      configuration_->protocolConfiguration.value_or(netext::TunnelProviderProtocol{});
  protocol.providerBundleIdentifier = kTunnelExtensionIdentifier;
  protocol.serverAddress = "Quenvex";
  protocol.providerConfiguration = {
      {"serverGroupsJson", std::move(serverGroups)},      {"uuidHex", std::move(uuidHex)},
      {"speedLimitKbps", std::to_string(speedLimitKbps)}, {"authToken", token},
      {"vlessCarrier", std::move(vlessCarrier)},          {"domainProxyListBase64", ""}};
  configuration_->protocolConfiguration = std::move(protocol);
  configuration_->localizedDescription = "Quenvex";
  configuration_->enabled = true;

  // Set before activation so that a second toggle during the chain is ignored.
  state_ = VpnConnectionState::Connecting;
  log("connect", std::string("activating system extension ") + kTunnelExtensionIdentifier);
  auto activator = SystemExtensionActivator::create(
      [weak = weak_from_this()](std::optional<std::string> error, bool failed) {
        auto self = weak.lock();
        if (!self) return;
        if (failed) {
          self->failConnect("system extension activation failed: " + error.value_or(""));
          return;
        }
        log("connect", "system extension active");
        self->saveConfiguration();
      },
      setup_.providerExecutable);
  activator->activate(kTunnelExtensionIdentifier);
}

void VpnManager::failConnect(std::string_view line) {
  log("connect", std::string(line));
  // Releases the id before marking the state disconnected; while the provider still runs, the
  // clear is left to its end observer.
  releaseActiveUuidHex();
  state_ = VpnConnectionState::Disconnected;
}

void VpnManager::releaseActiveUuidHex() {
  // A running provider still uses the id, so it is only flagged here and cleared later by the end
  // observer.
  if (connection_ && connection_->providerRunning()) {
    clearUuidWhenStopped_ = true;
    return;
  }
  clearUuidWhenStopped_ = false;
  set_active_uuid_hex(std::nullopt);
}

void VpnManager::saveConfiguration() {
  log("connect", "calling saveToPreferences");
  // The save runs on the calling thread; only its result is posted, so the next step starts on a
  // later turn of the event loop.
  auto error = setup_.store->save(*configuration_);
  postToMainThread([weak = weak_from_this(), error = std::move(error)] {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      self->failConnect("saveToPreferences FAILED: " + *error);
      return;
    }
    log("connect", "saveToPreferences ok, calling loadFromPreferences");
    self->reloadConfiguration();
  });
}

void VpnManager::reloadConfiguration() {
  // Reads back into configuration_ what was just saved, before the tunnel starts.
  auto error = setup_.store->load(*configuration_);
  postToMainThread([weak = weak_from_this(), error = std::move(error)] {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      self->failConnect("loadFromPreferences FAILED: " + *error);
      return;
    }
    log("connect",
        "loadFromPreferences ok, calling startVPNTunnel status=" + std::to_string(self->rawStatus()));
    self->startTunnel();
  });
}

void VpnManager::startTunnel() {
  // Failures reported after startTunnel has returned arrive through this callback, while immediate
  // ones come back as error.
  auto lateFailure = [weak = weak_from_this()](const std::string& error) {
    if (auto self = weak.lock()) self->failConnect("startVPNTunnel FAILED: " + error);
  };
  auto error = connection_->startTunnel({.executable = setup_.providerExecutable,
                                         .configurationFile = setup_.store->file(),
                                         .sharedSettingsFile = setup_.sharedSettingsFile},
                                        std::move(lateFailure));
  if (error) {
    failConnect("startVPNTunnel THREW: " + *error);
    return;
  }
  log("connect", "startVPNTunnel succeeded");
  // Stays connecting; only a status change handled by syncStatus moves it to connected.
  state_ = VpnConnectionState::Connecting;
}

void VpnManager::disconnect() {
  // configuration_ and connection_ are set together, so without a configuration there is no
  // session and only the id and state are reset.
  if (configuration_) connection_->stopTunnel();
  releaseActiveUuidHex();
  // The state stays disconnecting until the next status change resolves it, and a toggle in the
  // meantime is ignored.
  state_ = VpnConnectionState::Disconnecting;
}

void VpnManager::syncStatus() {
  const VpnConnectionState old = state_;
  const int raw = rawStatus();
  // With no configuration the state is forced to disconnected, which matches rawStatus returning
  // -1.
  state_ = stateOfProviderStatus(configuration_ ? std::optional(raw) : std::nullopt);
  if (state_ != old) {
    log("status", "syncStatus " + std::string(stateName(old)) + " -> " + std::string(stateName(state_)) +
                      " (NEStatus=" + std::to_string(raw) + ")");
  }
}

void VpnManager::vpnStatusDidChange() {
  // Read from any thread: a plain look at the status, as the system offers it.
  log("status", "NEVPNStatusDidChange raw=" + std::to_string(rawStatus()));
  // Only the log runs on the notifying thread; the state update is posted to the main thread.
  postToMainThread([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->syncStatus();
  });
}

void VpnManager::metrics(std::function<void(TrafficMetrics)> completion) {
  log("metrics", "VpnManager.metrics() called, manager=" + managerWord(hasManager()) +
                     " state=" + std::string(stateName(state_)));
  // Figures published in the shared settings take priority, and metrics.totalBytes marks them as
  // present. Each figure sits under its key with a "metrics." prefix, for example
  // metrics.uploadBytesPerSecond.
  if (auto shared = netext::openSharedSettings(setup_.sharedSettingsFile);
      shared && shared->contains("metrics.totalBytes")) {
    TrafficMetrics values = zeroMetrics();
    for (auto& [key, value] : values)
      value = integerOf(shared->value(QString::fromStdString("metrics." + key)));
    log("metrics", "using shared defaults: upload=" + std::to_string(values["uploadBytesPerSecond"]) +
                       " download=" + std::to_string(values["downloadBytesPerSecond"]));
    // Even a ready answer is posted, so completion never runs inside this call.
    postToMainThread([completion = std::move(completion), values] { completion(values); });
    return;
  }
  if (!configuration_) {
    log("metrics", "sendProviderMessage skipped: no NETunnelProviderSession (manager=nil, status=-1)");
    postToMainThread([completion = std::move(completion)] { completion(zeroMetrics()); });
    return;
  }
  // completion is copied, not moved, because the error branch below still needs it.
  auto onReply = [completion](std::optional<QByteArray> reply) {
    log("metrics",
        "sendProviderMessage response: data=" + std::to_string(reply ? reply->size() : -1) + " bytes");
    postToMainThread([completion, values = decodeMetricsReply(reply)] { completion(values); });
  };
  // A returned error is answered here with zeros.
  if (auto error = connection_->sendProviderMessage("metrics", std::move(onReply))) {
    log("metrics", "sendProviderMessage threw: " + *error);
    postToMainThread([completion = std::move(completion)] { completion(zeroMetrics()); });
  }
}

void VpnManager::currentServerGroupIndex(std::function<void(std::optional<std::int64_t>)> completion) {
  // With no configuration there is no session to ask, so the answer is no index.
  if (!configuration_) {
    postToMainThread([completion = std::move(completion)] { completion(std::nullopt); });
    return;
  }
  auto onReply = [completion](std::optional<QByteArray> reply) {
    postToMainThread([completion, index = decodeServerGroupIndexReply(reply)] { completion(index); });
  };
  // Only whether an error came back matters; its text is not logged.
  if (connection_->sendProviderMessage("currentServerGroupIndex", std::move(onReply))) {
    postToMainThread([completion = std::move(completion)] { completion(std::nullopt); });
  }
}

}  // namespace quenvex::shell
