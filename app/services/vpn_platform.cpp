/*
 * Wraps the host's VPN method channel as coroutine tasks that ask for the tunnel's status, toggle
 * it, reconnect it, read traffic figures and read the server group index. Each public method hands
 * off to a free function that holds only what it was given, so a running task never reaches back
 * into the VpnPlatform. Toggle and reconnect build on the status read: toggle reads status first
 * to decide whether a credential must go along, and reconnect chains toggles with status polling
 * on the application clock. Host failures mostly collapse into a default value, and every step is
 * written to the developer log.
 */
#include "services/vpn_platform.h"

#include <QStringList>

#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/host_channel.h"
#include "services/server_groups_service.h"
#include "services/server_groups_source.h"

namespace quenvex::app {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using Credentials = std::shared_ptr<VpnCredentialService>;

void platformLog(const QString& message) { devLog(QStringLiteral("VpnPlatform"), message); }

constexpr const char* kNotInstalled = "mac_app_not_installed";

// The kind of a channel value, for the log.
QString valueTypeName(const EncodableValue& value) {
  // Indexed by the variant's alternative index, so the order must match the order of
  // EncodableValue's alternatives.
  static const char* const kNames[] = {"null",      "bool",      "int",         "double", "String", "Uint8List",
                                       "Int32List", "Int64List", "Float64List", "List",   "Map"};
  return QString::fromLatin1(kNames[value.index()]);
}

// A channel value as text, for the log.
QString describeValue(const EncodableValue& value) {
  return std::visit(
      [](const auto& v) -> QString {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return QStringLiteral("null");
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? QStringLiteral("true") : QStringLiteral("false");
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          return QString::number(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return QString::fromStdString(v);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          QStringList entries;
          for (const auto& [key, item] : v) entries << describeValue(key) + QStringLiteral(": ") + describeValue(item);
          return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
        } else if constexpr (std::is_same_v<T, engine::EncodableList>) {
          QStringList items;
          for (const auto& item : v) items << describeValue(item);
          return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
        } else {
          QStringList items;
          for (const auto& item : v) items << QString::number(item);
          return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
      },
      value.variant());
}

// A channel handle is fetched on each call rather than kept, so nothing here outlives the call but
// the returned task.
QCoro::Task<EncodableValue> invokeVpn(QString method, EncodableValue arguments = {}) {
  const HostChannel channel = HostChannels::vpn();
  co_return co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

// The one place the server directory's readiness is awaited; until the
// directory service provides it, what is in memory is all there is.
QCoro::Task<QString> readyServerGroupsJson() {
  co_await ServerGroupsService::instance().ready();
  co_return currentServerGroupsJson().value_or(QStringLiteral("[]"));
}

// Any missing method or host error reads as disconnected, so callers cannot tell an error from an
// idle tunnel.
QCoro::Task<VpnConnectionState> readStatus() {
  try {
    const EncodableValue answer = co_await invokeVpn(QStringLiteral("status"));
    co_return parseVpnConnectionState(answer);
  } catch (const MissingPluginException&) {
  } catch (const PlatformException&) {
  }
  co_return VpnConnectionState::disconnected;
}

// Without a credential, uuidHex goes as null and speedLimitKbps as 0; without an auth token,
// authToken goes as null.
EncodableValue toggleArguments(const std::optional<VpnCredential>& credential) {
  const AppState& state = AppState::instance();
  EncodableMap arguments;
  arguments.emplace("uuidHex", credential ? EncodableValue(credential->uuidHex.toStdString()) : EncodableValue());
  arguments.emplace("serverGroups", currentServerGroupsJson().value_or(QStringLiteral("[]")).toStdString());
  arguments.emplace("speedLimitKbps", EncodableValue(static_cast<std::int64_t>(credential ? credential->speedLimitKbps : 0)));
  arguments.emplace("authToken", state.authToken ? EncodableValue(state.authToken->toStdString()) : EncodableValue());
  arguments.emplace("vlessCarrier", state.effectiveVlessCarrierWireValue().toStdString());
  return arguments;
}

QCoro::Task<VpnConnectionState> toggleWith(Credentials credentials) {
  const VpnConnectionState current = co_await readStatus();
  platformLog(QStringLiteral("[toggle] current status=") + name(current));
  // A credential is fetched only when turning on; from any other state the toggle carries none,
  // and credential failures propagate to the caller uncaught.
  std::optional<VpnCredential> credential;
  if (current == VpnConnectionState::disconnected) {
    credential = co_await credentials->credential();
    platformLog(QStringLiteral("[toggle] credential obtained, uuidHex_len=%1 speedLimitKbps=%2")
            .arg(credential->uuidHex.size())
            .arg(credential->speedLimitKbps));
  }
  EncodableValue arguments = toggleArguments(credential);
  try {
    const EncodableValue answer = co_await invokeVpn(QStringLiteral("toggle"), std::move(arguments));
    platformLog(QStringLiteral("[toggle] platform result=") + describeValue(answer));
    co_return parseVpnConnectionState(answer);
  } catch (const MissingPluginException&) {
    platformLog(QStringLiteral("[toggle] MissingPluginException — running outside native shell"));
  } catch (const PlatformException& error) {
    platformLog(QStringLiteral("[toggle] PlatformException: code=%1 msg=%2").arg(error.code(), error.message()));
    // Only the not-installed code reaches the caller; every other host error, like a missing
    // plugin, ends in disconnected below.
    if (error.code() == QLatin1String(kNotInstalled)) throw VpnPlatformException(error.code(), error.message());
  }
  co_return VpnConnectionState::disconnected;
}

// Sleeps, then asks, until `done` holds or `limit` has passed since the start;
// gives the last state read and whether `done` held.
template <typename Done>
QCoro::Task<std::pair<VpnConnectionState, bool>> pollStatus(std::chrono::milliseconds limit, QString progressLog,
                                                            Done done) {
  // The deadline is fixed once, so a slow status read shortens the remaining wait rather than
  // extending it.
  const QDateTime deadline = Clock::current().now().addMSecs(limit.count());
  VpnConnectionState state = VpnConnectionState::disconnected;
  while (Clock::current().now() < deadline) {
    // Sleeps before each read, so the first answer comes one interval in; with 10 s and 500 ms
    // that is at most about 20 reads. If the deadline has already passed, the loop never runs and
    // the result is disconnected with false.
    co_await Clock::current().sleep(VpnPlatform::kPollInterval);
    state = co_await readStatus();
    platformLog(progressLog + name(state));
    if (done(state)) co_return std::pair{state, true};
  }
  co_return std::pair{state, false};
}

bool isTransition(VpnConnectionState state) {
  return state == VpnConnectionState::connecting || state == VpnConnectionState::disconnecting;
}

QCoro::Task<VpnReconnectResult> reconnectWith(Credentials credentials) {
  // The fresh credential is fetched first, and its expiry is what the result reports, whatever the
  // later toggles do.
  const VpnCredential fresh = co_await credentials->credential(/*forceRefresh=*/true);
  // Named before the test: g++ 12 mishandles a task awaited inside a condition.
  const VpnConnectionState before = co_await readStatus();
  // From connected, or mid-transition, the tunnel is first toggled off; a timeout here is only
  // logged, and the second toggle goes ahead regardless.
  if (before != VpnConnectionState::disconnected) {
    co_await toggleWith(credentials);
    const auto waited =
        co_await pollStatus(VpnPlatform::kDisconnectWait, QStringLiteral("[reconnect] waiting for disconnected, current="),
                            [](VpnConnectionState s) { return s == VpnConnectionState::disconnected; });
    if (!waited.second) platformLog(QStringLiteral("[reconnect] timed out waiting for disconnected"));
  }
  co_await toggleWith(credentials);
  auto [state, settled] = co_await pollStatus(VpnPlatform::kSettleWait, QStringLiteral("[reconnect] polling, current="),
                                              [](VpnConnectionState s) { return !isTransition(s); });
  if (!settled) {
    platformLog(QStringLiteral("[reconnect] timed out waiting for settled state"));
    // One more read after a timeout, so the result reflects the state at the end rather than the
    // last poll.
    state = co_await readStatus();
  }
  platformLog(QStringLiteral("[reconnect] settled state=") + name(state));
  co_return VpnReconnectResult{fresh.expiresAt, state};
}

QCoro::Task<NetworkMetrics> readMetrics() {
  try {
    platformLog(QStringLiteral("[metrics] calling platform channel"));
    const EncodableValue raw = co_await invokeVpn(QStringLiteral("metrics"));
    platformLog(QStringLiteral("[metrics] raw platform value: type=%1 value=%2").arg(valueTypeName(raw), describeValue(raw)));
    const NetworkMetrics metrics = NetworkMetrics::fromPlatform(raw);
    platformLog(QStringLiteral("[metrics] parsed: upload=%1 download=%2 totalUpload=%3 totalDownload=%4 latency=%5ms")
            .arg(metrics.uploadBytesPerSecond)
            .arg(metrics.downloadBytesPerSecond)
            .arg(metrics.totalUploadBytes)
            .arg(metrics.totalDownloadBytes)
            .arg(metrics.latestLatencyMs));
    co_return metrics;
  } catch (const MissingPluginException&) {
    platformLog(QStringLiteral("[metrics] MissingPluginException"));
  } catch (const PlatformException& error) {
    platformLog(QStringLiteral("[metrics] PlatformException: ") + error.toString());
  } catch (const std::exception& error) {
    // Also catches exceptions from NetworkMetrics::fromPlatform or from the log formatting, so
    // metrics never throws.
    platformLog(QStringLiteral("[metrics] unexpected error: ") + QString::fromUtf8(error.what()));
  }
  co_return NetworkMetrics::zero();
}

QCoro::Task<std::optional<qint64>> readServerGroupIndex() {
  try {
    const EncodableValue answer = co_await invokeVpn(QStringLiteral("currentServerGroupIndex"));
    // Any non-integer answer, null included, falls through to nullopt.
    if (const auto* index = std::get_if<std::int64_t>(&answer)) co_return *index;
  } catch (const MissingPluginException&) {
  } catch (const PlatformException&) {
  }
  co_return std::nullopt;
}

}  // namespace

// Out-of-range values also fall through to "disconnected", so every value gets a name.
QString name(VpnConnectionState state) {
  switch (state) {
    case VpnConnectionState::connecting:
      return QStringLiteral("connecting");
    case VpnConnectionState::connected:
      return QStringLiteral("connected");
    case VpnConnectionState::disconnecting:
      return QStringLiteral("disconnecting");
    case VpnConnectionState::disconnected:
      break;
  }
  return QStringLiteral("disconnected");
}

QString toString(VpnConnectionState state) { return QStringLiteral("VpnConnectionState.") + name(state); }

VpnConnectionState parseVpnConnectionState(const EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return VpnConnectionState::disconnected;
  // Matching is exact and case-sensitive: "connected" gives connected, "Connected" gives
  // disconnected. The fourth state needs no entry, since it is the fallback.
  for (auto state : {VpnConnectionState::connecting, VpnConnectionState::connected, VpnConnectionState::disconnecting}) {
    if (name(state).toStdString() == *text) return state;
  }
  return VpnConnectionState::disconnected;
}

VpnPlatformException::VpnPlatformException(QString code, QString message)
    : code_(std::move(code)), message_(std::move(message)), what_(toString().toStdString()) {}

QString VpnPlatformException::toString() const {
  const QString head = QStringLiteral("VpnPlatformException(%1)").arg(code_);
  // For example, code "x" with an empty message gives "VpnPlatformException(x)", and with message
  // "m" gives "VpnPlatformException(x): m".
  return message_.isEmpty() ? head : head + QStringLiteral(": ") + message_;
}

VpnPlatform::VpnPlatform(std::shared_ptr<VpnCredentialService> credentials) : credentials_(std::move(credentials)) {}

// Each operation runs on copies of what it needs, never on `this`.
QCoro::Task<VpnConnectionState> VpnPlatform::status() const { return readStatus(); }

QCoro::Task<VpnConnectionState> VpnPlatform::toggle() const { return toggleWith(credentials_); }

QCoro::Task<VpnReconnectResult> VpnPlatform::reconnect() const { return reconnectWith(credentials_); }

QCoro::Task<NetworkMetrics> VpnPlatform::metrics() const { return readMetrics(); }

QCoro::Task<std::optional<qint64>> VpnPlatform::currentServerGroupIndex() const { return readServerGroupIndex(); }

QCoro::Task<QString> VpnPlatform::serverGroupsJson() const { return readyServerGroupsJson(); }

// Reads only what the credential service already holds, without fetching; nullopt when nothing is
// cached.
std::optional<QDateTime> VpnPlatform::cachedCredentialExpiresAt() const {
  const auto& cached = credentials_->cachedCredential();
  return cached ? std::optional(cached->expiresAt) : std::nullopt;
}

}  // namespace quenvex::app
