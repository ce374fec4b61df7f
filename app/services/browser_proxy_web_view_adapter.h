#pragma once
// The web-view side of the browser proxy: whether the embedded web view can
// take a proxy setting, and pointing it at one. Linux has no web view that
// takes one, so the platform's adapter says no, as on macOS.
#include <memory>

#include <QCoroTask>
#include <QString>

namespace quenvex::app {

class WebViewProxyAdapter {
 public:
  virtual ~WebViewProxyAdapter() = default;

  virtual QCoro::Task<bool> isSupported() = 0;
  // Sends the web view's traffic to `proxyAddress` ("http://127.0.0.1:<port>").
  virtual QCoro::Task<void> setProxy(QString proxyAddress) = 0;
  virtual QCoro::Task<void> clearProxyOverride() = 0;

  // This platform's adapter.
  static std::shared_ptr<WebViewProxyAdapter> platformDefault();
};

// No support: setProxy fails with "unsupported", clearing does nothing.
class UnsupportedWebViewProxyAdapter final : public WebViewProxyAdapter {
 public:
  QCoro::Task<bool> isSupported() override;
  QCoro::Task<void> setProxy(QString proxyAddress) override;
  QCoro::Task<void> clearProxyOverride() override;
};

}  // namespace quenvex::app
