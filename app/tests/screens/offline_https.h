#pragma once
// The direct HTTPS client of the screens' tests and screenshots unless one
// installs its own: every request fails at once, so a screen that reaches for
// the network never waits on a resolver or a server outside the machine.
#include "services/direct_https.h"

namespace quenvex::screens::test {

class OfflineHttps final : public app::DirectHttps {
 public:
  QCoro::Task<app::HttpsAnswer> get(QUrl, std::chrono::milliseconds) override { return offline(); }
  QCoro::Task<app::HttpsAnswer> post(QUrl, app::HttpHeaders, QByteArray, std::chrono::milliseconds) override {
    return offline();
  }

 private:
  // Fails when awaited, as a real request does.
  static QCoro::Task<app::HttpsAnswer> offline() {
    throw app::DirectHttpsException(QStringLiteral("no network in the screens' tests"));
    co_return {};
  }
};

}  // namespace quenvex::screens::test
