/*
 * Gives the platform an adapter without proxy support: it answers no, refuses every address with
 * the "unsupported" code, and clearing succeeds doing nothing.
 */
#include "services/browser_proxy_web_view_adapter.h"

#include "services/browser_proxy_exception.h"

namespace quenvex::app {

std::shared_ptr<WebViewProxyAdapter> WebViewProxyAdapter::platformDefault() {
  return std::make_shared<UnsupportedWebViewProxyAdapter>();
}

QCoro::Task<bool> UnsupportedWebViewProxyAdapter::isSupported() { co_return false; }

QCoro::Task<void> UnsupportedWebViewProxyAdapter::setProxy(QString) {
  throw BrowserProxyException(QString::fromLatin1(BrowserProxyException::kUnsupported));
  co_return;
}

QCoro::Task<void> UnsupportedWebViewProxyAdapter::clearProxyOverride() { co_return; }

}  // namespace quenvex::app
