#pragma once
// What device verification needs around it in tests: a secure storage that
// can hide or refuse its items, a scripted direct HTTPS client (device
// secret, push registration, the direct probe), the service's signing key
// among the assets, and tokens signed with it.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <openssl/evp.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "securestore/in_memory_secure_storage.h"
#include "securestore/secure_storage.h"
#include "services/app_settings.h"
#include "services/clock.h"
#include "services/direct_https.h"

namespace quenvex::screens::test {

// A left click in the middle of `widget`, as the window system delivers it
// (a disabled widget ignores it).
inline void click(QWidget* widget) {
  const QPointF centre = QRectF(widget->rect()).center();
  const QPointF global = widget->mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

// Items in memory; reads wait a moment on the application's clock, as a
// keychain would, so a test sees the spinner while one runs.
class TestStorage final : public securestore::SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads;
    co_await app::Clock::current().sleep(readDelay);
    if (failReads) throw securestore::SecureStorageException(QStringLiteral("the keyring is locked"));
    if (unreadable) co_return std::nullopt;
    const auto found = items.find(key);
    co_return found == items.end() ? std::nullopt : std::optional<QString>(found->second);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    items[key] = value;
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    items.erase(key);
    co_return;
  }
  QCoro::Task<bool> containsKey(QString key) override { co_return items.contains(key); }

  std::map<QString, QString> items;
  bool unreadable = false;  // items exist, but reading gives nothing (presence check declined)
  bool failReads = false;
  int reads = 0;
  std::chrono::milliseconds readDelay{10};
};

// The device-secret and push-registration POSTs and the direct probe's GET.
class TestHttps final : public app::DirectHttps {
 public:
  QCoro::Task<app::HttpsAnswer> get(QUrl url, std::chrono::milliseconds) override {
    gets.append(url);
    if (!webReachable) throw app::DirectHttpsException(QStringLiteral("no route to host"));
    co_return app::HttpsAnswer{204, {}};
  }
  QCoro::Task<app::HttpsAnswer> post(QUrl url, app::HttpHeaders, QByteArray, std::chrono::milliseconds) override {
    posts.append(url.path());
    if (url.path() == QLatin1String("/api/v1/device-secret")) {
      if (secretAnswer.status == 0) throw app::DirectHttpsException(QStringLiteral("connection refused"));
      const app::HttpsAnswer answer = secretAnswer;  // a copy: the promise may move from what it is given
      co_return answer;
    }
    co_return app::HttpsAnswer{200, "{}"};
  }
  int postsTo(const char* path) const { return static_cast<int>(posts.count(QString::fromLatin1(path))); }

  app::HttpsAnswer secretAnswer{200, {}};  // status 0: a transport failure
  bool webReachable = true;
  QStringList posts;
  QList<QUrl> gets;
};

inline QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The service's device-secret key: its public half among the assets.
class SigningKey {
 public:
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &key_);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }

  QByteArray publicKeyHex() const {
    QByteArray raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &size);
    return raw.toHex();
  }

  // A device secret expiring at `exp` (Unix seconds).
  QString deviceSecret(qint64 exp) const {
    const QString payload = base64Url(QJsonDocument(QJsonObject{{"exp", exp}}).toJson(QJsonDocument::Compact));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    std::size_t size = signature.size();
    const QByteArray message = payload.toLatin1();
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.constData()), message.size());
    return payload + QLatin1Char('.') + base64Url(signature);
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// A session token as the service issues it; only its payload is ever read.
inline QString sessionToken(qint64 exp, const QString& email = QStringLiteral("anna@example.test")) {
  const QByteArray payload =
      QJsonDocument(QJsonObject{{"exp", exp}, {"sub", email}, {"uuid", "user-1"}}).toJson(QJsonDocument::Compact);
  return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + base64Url(payload) + QStringLiteral(".c2ln");
}

}  // namespace quenvex::screens::test
