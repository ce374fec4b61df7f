#pragma once
// Why the browser proxy could not be started; the code is what the browser
// page tells apart.
#include "services/service_exception.h"

namespace quenvex::app {

class BrowserProxyException : public ServiceException {
 public:
  // The web view cannot take a proxy setting.
  static constexpr const char* kUnsupported = "unsupported";
  // The host answered the start without a port, or with one of 0 or less.
  static constexpr const char* kStartFailed = "start_failed";
  // Pointing the web view at the proxy failed.
  static constexpr const char* kWebViewProxyFailed = "webview_proxy_failed";

  explicit BrowserProxyException(QString code) : ServiceException("BrowserProxyException", std::move(code)) {}
  const QString& code() const { return message(); }
};

}  // namespace quenvex::app
