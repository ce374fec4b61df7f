#include "services/browser_proxy_platform.h"

#include "services/vpn_credential_service.h"

#include <stdexcept>

#include "engine/encodable_value.h"
#include "services/app_state.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/host_channel.h"
#include "services/server_groups_source.h"

namespace quenvex::app {

struct BrowserProxyPlatform::State {
  BrowserProxyCredentialSource credentials;
  std::shared_ptr<WebViewProxyAdapter> adapter;
  std::unique_ptr<TimerHandle> refreshTimer;
  // Shared, so concurrent callers await one task; cleared by track once the task ends, or by stop.
  std::shared_ptr<QCoro::Task<void>> startInFlight;
  bool running = false;
  // Set by markBackgrounded only while running; cleared by a successful start or by stop.
  bool needsRestart = false;
  bool stopped = false;
  // Set only after the web view has been pointed at the proxy, never while a start is still in
  // progress.
  std::optional<qint64> port;
  std::function<void(qint64)> pointed;
  // Counts the stops. A start remembers the count it began under and gives
  // up once it moved: a later start clears `stopped`, so the flag alone
  // would let an older start go on and open a second proxy.
  std::uint64_t stopGeneration = 0;
};

namespace {

using State = BrowserProxyPlatform::State;

constexpr const char* kStartMethod = "browserProxyStart";
constexpr const char* kStopMethod = "browserProxyStop";

void proxyLog(const QString& message, LogLevel level = LogLevel::Info) {
  devLog(QString::fromLatin1(BrowserProxyPlatform::kLogger), message, level);
}

QString code(const char* text) { return QString::fromLatin1(text); }

// A port only from an integer answer; anything else is no port.
std::optional<qint64> portOf(const engine::EncodableValue& reply) {
  // Only the int64 alternative counts: a double, string or empty reply gives nullopt, which
  // startNativeProxy turns into start_failed.
  if (const auto* port = std::get_if<std::int64_t>(&reply)) return *port;
  return std::nullopt;
}

engine::EncodableValue startArguments(const BrowserProxyCredential& credential) {
  engine::EncodableMap arguments;
  arguments.emplace("uuidHex", credential.uuidHex.toStdString());
  // With no current server groups the host gets "[]", an empty JSON array.
  arguments.emplace("serverGroups", currentServerGroupsJson().value_or(QStringLiteral("[]")).toStdString());
  arguments.emplace("vlessCarrier", AppState::instance().effectiveVlessCarrierWireValue().toStdString());
  return arguments;
}

// The host's proxy port. A host without the method gives no answer, so no port.
QCoro::Task<qint64> startNativeProxy(BrowserProxyCredential credential) {
  const HostChannel channel = HostChannels::vpn();
  engine::EncodableValue reply;
  try {
    reply = co_await channel.invokeMethod(code(kStartMethod), startArguments(credential));
  } catch (const MissingPluginException&) {
    // A host without the start method yields an empty reply, so portOf gives nullopt and the start
    // fails with start_failed; other host errors propagate.
    reply = engine::EncodableValue();
  }
  const std::optional<qint64> port = portOf(reply);
  proxyLog(QStringLiteral("[browser_proxy] native proxy started, port=%1")
          .arg(port ? QString::number(*port) : QStringLiteral("null")));
  // Rejects a missing port and also 0 or a negative one, e.g. a reply of -1.
  if (!port || *port <= 0) throw BrowserProxyException(code(BrowserProxyException::kStartFailed));
  co_return *port;
}

QCoro::Task<void> stopNativeProxy() {
  const HostChannel channel = HostChannels::vpn();
  try {
    // Stopping a host without the method is not an error; other host errors reach the caller.
    co_await channel.invokeMethod(code(kStopMethod));
  } catch (const MissingPluginException&) {
  }
}

// A start that took generation 3 sees 4 after one stop and gives up, even if a later start cleared
// `stopped`.
bool stoppedSince(const State& state, std::uint64_t generation) { return state.stopGeneration != generation; }

void scheduleRefresh(const std::shared_ptr<State>& state, const QDateTime& expiresAt);

// Brings the proxy up with a credential and points the web view at it;
// gives up (stopping what the host started) once a stop came after
// `generation`.
QCoro::Task<void> startWithCredential(std::shared_ptr<State> state, bool forceRefresh, std::uint64_t generation) {
  const BrowserProxyCredential credential = co_await state->credentials(forceRefresh);
  // Nothing has been opened yet, so giving up needs no cleanup.
  if (stoppedSince(*state, generation)) co_return;
  proxyLog(QStringLiteral("[browser_proxy] starting native proxy, uuidHex_len=%1 forceRefresh=%2")
          .arg(credential.uuidHex.size())
          .arg(forceRefresh ? QStringLiteral("true") : QStringLiteral("false")));
  const qint64 port = co_await startNativeProxy(credential);
  // The host opened a proxy that no one wants any more, so it is stopped before returning.
  if (stoppedSince(*state, generation)) {
    co_await stopNativeProxy();
    co_return;
  }
  const QString address = QStringLiteral("http://127.0.0.1:") + QString::number(port);
  std::optional<QString> webViewFailure;
  // The error is only recorded here because C++ forbids co_await inside a catch handler; stopping
  // the host proxy happens below.
  try {
    co_await state->adapter->setProxy(address);
  } catch (const std::exception& error) {
    webViewFailure = QString::fromUtf8(error.what());
  }
  if (webViewFailure) {
    proxyLog(QStringLiteral("[browser_proxy] WebView proxy setup failed: %1").arg(*webViewFailure), LogLevel::Error);
    co_await stopNativeProxy();
    throw BrowserProxyException(code(BrowserProxyException::kWebViewProxyFailed));
  }
  proxyLog(QStringLiteral("[browser_proxy] WebView proxy set to ") + address);
  // State changes only after the web view accepted the proxy, so a failed start leaves running and
  // port as they were.
  state->running = true;
  state->needsRestart = false;
  state->port = port;
  // Replaces any earlier renewal timer with one for this credential's expiry.
  scheduleRefresh(state, credential.expiresAt);
  if (state->pointed) state->pointed(port);
}

// Nobody awaits a renewal: its failure is only logged.
QCoro::Task<void> renewInBackground(std::shared_ptr<State> state) {
  try {
    // Takes the generation current when the timer fires, so a stop during the renewal makes it
    // give up.
    co_await startWithCredential(state, true, state->stopGeneration);
  } catch (const std::exception& error) {
    proxyLog(QStringLiteral("[browser_proxy] renewal failed: %1").arg(QString::fromUtf8(error.what())), LogLevel::Error);
  }
}

void scheduleRefresh(const std::shared_ptr<State>& state, const QDateTime& expiresAt) {
  // Cancels the previous timer before arming the new one, so at most one renewal is pending.
  state->refreshTimer.reset();
  Clock& clock = Clock::current();
  // With expiresAt 12:00:00 and a 60 s lead the moment is 11:59:00; at 11:58:00 the delay is 60000
  // ms, at 11:59:30 the moment has passed and the 5 s late delay is used.
  const QDateTime moment = expiresAt.addSecs(-BrowserProxyPlatform::kRefreshLead.count());
  const qint64 ahead = clock.now().msecsTo(moment);
  const std::chrono::milliseconds delay =
      ahead > 0 ? std::chrono::milliseconds(ahead) : std::chrono::milliseconds(BrowserProxyPlatform::kLateRefreshDelay);
  // Weak, so a pending timer does not keep State alive after the platform and its coroutines are
  // gone.
  std::weak_ptr<State> weak = state;
  state->refreshTimer = clock.startTimer(delay, [weak] {
    const std::shared_ptr<State> alive = weak.lock();
    // Skips renewal after a stop.
    if (alive && !alive->stopped) renewInBackground(alive);
  });
}

QCoro::Task<void> startIfSupported(std::shared_ptr<State> state, std::uint64_t generation) {
  const std::shared_ptr<WebViewProxyAdapter> adapter = state->adapter;
  const bool supported = co_await adapter->isSupported();
  // Fails before any credential is asked for.
  if (!supported) throw BrowserProxyException(code(BrowserProxyException::kUnsupported));
  co_await startWithCredential(std::move(state), false, generation);
}

// Remembers `work` as the start in flight until it ends, however it ends.
std::shared_ptr<QCoro::Task<void>> track(const std::shared_ptr<State>& state, QCoro::Task<void> work) {
  auto started = std::make_shared<QCoro::Task<void>>(std::move(work));
  state->startInFlight = started;
  std::weak_ptr<State> weakState = state;
  std::weak_ptr<QCoro::Task<void>> weakTask = started;
  auto forget = [weakState, weakTask] {
    const std::shared_ptr<State> alive = weakState.lock();
    // Compares with the current task, so an older start ending late does not clear a newer one
    // launched after a stop.
    if (alive && alive->startInFlight == weakTask.lock()) alive->startInFlight.reset();
  };
  // Runs forget on success and on failure alike.
  started->then(forget, [forget](const std::exception&) { forget(); });
  return started;
}

// The start in flight, or a new one: a restart with a credential while
// running, the full start with its support check while not.
std::shared_ptr<QCoro::Task<void>> joinOrLaunch(const std::shared_ptr<State>& state) {
  if (state->startInFlight) return state->startInFlight;
  const std::uint64_t generation = state->stopGeneration;
  // While running the support check is skipped, since a running proxy already passed it.
  return track(state, state->running ? startWithCredential(state, false, generation)
                                     : startIfSupported(state, generation));
}

}  // namespace

namespace {

// A free coroutine, so that the service it asks lives in its frame.
QCoro::Task<BrowserProxyCredential> credentialFrom(std::shared_ptr<VpnCredentialService> service, bool force) {
  const VpnCredential credential = co_await service->credential(force);
  co_return BrowserProxyCredential{credential.uuidHex, credential.expiresAt, credential.speedLimitKbps};
}

}  // namespace

BrowserProxyCredentialSource BrowserProxyPlatform::ownCredentialSource() {
  auto service = std::make_shared<VpnCredentialService>();
  // The captured service lives as long as the source, so every call shares its credential cache.
  return [service](bool force) { return credentialFrom(service, force); };
}

BrowserProxyPlatform::BrowserProxyPlatform(BrowserProxyCredentialSource credentials,
                                           std::shared_ptr<WebViewProxyAdapter> adapter)
    : state_(std::make_shared<State>()) {
  state_->credentials = std::move(credentials);
  state_->adapter = std::move(adapter);
}

BrowserProxyPlatform::~BrowserProxyPlatform() = default;

QCoro::Task<bool> BrowserProxyPlatform::isSupported() {
  const std::shared_ptr<WebViewProxyAdapter> adapter = state_->adapter;
  co_return co_await adapter->isSupported();
}

QCoro::Task<void> BrowserProxyPlatform::start() {
  const std::shared_ptr<State> state = state_;
  // Clearing `stopped` lets the renewal timer act again after a previous stop.
  state->stopped = false;
  // Already running with no pending restart: nothing to do.
  if (!state->startInFlight && state->running && !state->needsRestart) co_return;
  const std::shared_ptr<QCoro::Task<void>> joined = joinOrLaunch(state);
  co_await *joined;
}

QCoro::Task<void> BrowserProxyPlatform::recoverAfterResume() {
  const std::shared_ptr<State> state = state_;
  state->stopped = false;
  // Unlike start, no shortcut: a running proxy is always restarted with a credential.
  const std::shared_ptr<QCoro::Task<void>> joined = joinOrLaunch(state);
  co_await *joined;
}

QCoro::Task<void> BrowserProxyPlatform::stop() {
  const std::shared_ptr<State> state = state_;
  // Read before the fields below are reset.
  const bool anythingToStop = state->running || state->port || state->startInFlight;
  state->stopped = true;
  ++state->stopGeneration;
  // Dropping the pointer does not end the old task; it lets the next start launch a fresh one,
  // while the old task learns of the stop through stopGeneration.
  state->startInFlight.reset();
  state->refreshTimer.reset();
  state->running = false;
  state->needsRestart = false;
  state->port.reset();
  // Nothing was started, so the web view and host are not asked.
  if (!anythingToStop) co_return;
  const std::shared_ptr<WebViewProxyAdapter> adapter = state->adapter;
  // The web view is unpointed first, then the host proxy is stopped.
  co_await adapter->clearProxyOverride();
  co_await stopNativeProxy();
}

void BrowserProxyPlatform::setPointedListener(std::function<void(qint64 port)> listener) {
  state_->pointed = std::move(listener);
}

void BrowserProxyPlatform::markBackgrounded() {
  if (state_->running) state_->needsRestart = true;
}

bool BrowserProxyPlatform::isRunning() const { return state_->running; }
bool BrowserProxyPlatform::needsRestart() const { return state_->needsRestart; }
std::optional<qint64> BrowserProxyPlatform::port() const { return state_->port; }

}  // namespace quenvex::app
