#pragma once
// A web-view adapter that does take a proxy: it points Qt's application proxy
// at the given address. The web engine's profile takes it when made, and a
// later change only from the request after the one that finds it.
// The tests' stand-in for a platform whose web view supports a proxy.
#include <QNetworkProxy>
#include <QUrl>

#include "services/browser_proxy_web_view_adapter.h"

namespace quenvex::screens::test {

class ApplicationProxyAdapter final : public app::WebViewProxyAdapter {
 public:
  QCoro::Task<bool> isSupported() override { co_return true; }
  QCoro::Task<void> setProxy(QString proxyAddress) override {
    const QUrl url(proxyAddress);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), url.port()));
    ++sets;
    co_return;
  }
  QCoro::Task<void> clearProxyOverride() override {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    co_return;
  }
  int sets = 0;
};

}  // namespace quenvex::screens::test
