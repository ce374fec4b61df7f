#pragma once
// The in-app browser's traffic through the service: the host runs a local
// HTTP proxy that forwards through the server groups, the web view is pointed
// at it, and the proxy is restarted with a fresh credential a minute before
// the credential expires. Where the web view cannot take a proxy (this
// platform), starting fails with "unsupported" before anything is asked.
//
// UI thread only. One start at a time; concurrent callers share it. A stop
// wins over every start begun before it, even when another start follows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "services/browser_proxy_exception.h"
#include "services/browser_proxy_web_view_adapter.h"

namespace quenvex::app {

// What the proxy needs of a VPN credential.
struct BrowserProxyCredential {
  QString uuidHex;
  QDateTime expiresAt;  // UTC
  qint64 speedLimitKbps = 0;
};

// Gives the cached credential, or a fresh one when `forceRefresh` (or when
// the cache is stale); its failures reach the caller of start unchanged.
// Each platform should have a credential cache of its own.
using BrowserProxyCredentialSource = std::function<QCoro::Task<BrowserProxyCredential>(bool forceRefresh)>;

class BrowserProxyPlatform {
 public:
  static constexpr const char* kLogger = "BrowserProxyPlatform";
  // How long before the credential expires the proxy is renewed.
  static constexpr std::chrono::seconds kRefreshLead{60};
  // The renewal delay when that moment has already passed.
  static constexpr std::chrono::seconds kLateRefreshDelay{5};

  // A VPN credential service of the platform's own (each platform keeps its
  // own credential cache).
  static BrowserProxyCredentialSource ownCredentialSource();

  explicit BrowserProxyPlatform(
      BrowserProxyCredentialSource credentials = ownCredentialSource(),
      std::shared_ptr<WebViewProxyAdapter> adapter = WebViewProxyAdapter::platformDefault());
  ~BrowserProxyPlatform();
  BrowserProxyPlatform(const BrowserProxyPlatform&) = delete;
  BrowserProxyPlatform& operator=(const BrowserProxyPlatform&) = delete;

  QCoro::Task<bool> isSupported();
  // Starts the proxy, or joins the start in flight; returns at once while it
  // runs and needs no restart. BrowserProxyException ("unsupported",
  // "start_failed", "webview_proxy_failed"), the credential source's
  // failures and the host's errors (but a missing start method) pass through.
  QCoro::Task<void> start();
  // Drops the proxy and any pending start or renewal. A missing host method
  // is ignored; the host's other errors pass through.
  QCoro::Task<void> stop();
  // While running, the next recovery restarts the proxy.
  void markBackgrounded();
  // Told the port each time the web view has been pointed at a (re)started
  // proxy: on start, recovery and renewal. One listener; empty to forget it.
  void setPointedListener(std::function<void(qint64 port)> listener);
  // After the application returns to the foreground: restarts a running
  // proxy, starts one that is not, or joins the start in flight.
  QCoro::Task<void> recoverAfterResume();

  bool isRunning() const;
  bool needsRestart() const;
  std::optional<qint64> port() const;

  // Defined with the implementation; nothing outside it can use it.
  struct State;

 private:
  // Shared with the coroutines and the renewal timer, so that a platform
  // dropped while a start runs leaves nothing dangling.
  std::shared_ptr<State> state_;
};

}  // namespace quenvex::app
