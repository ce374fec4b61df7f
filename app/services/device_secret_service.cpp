/*
 * Reads, fetches, checks and clears the installation's device secret. Storage goes through two
 * keys: reads prefer the current key, and a legacy value is copied to the current key before its
 * old item is removed. Fetching refuses while any secret is stored, then posts the device's user
 * agent over the direct HTTPS client and stores the returned token. Checking is offline. It splits
 * the token, verifies the Ed25519 signature with the public key read from an asset file, then
 * parses the payload and compares its expiry with the clock. Each failure maps to one SecretCheck
 * value.
 */
#include "services/device_secret_service.h"

#include <algorithm>

#include <QFile>
#include <nlohmann/json.hpp>

#include "crypto/crypto.h"
#include "services/app_settings.h"
#include "services/clock.h"
#include "services/json_reading.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

// The asset's hex digits, surrounding white space ignored; a trailing odd
// digit is dropped. Nullopt when unreadable, not hex, or not 32 bytes.
std::optional<crypto::Ed25519PublicKey> readPublicKey(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::string text = QString::fromUtf8(file.readAll()).trimmed().toStdString();
  // Odd lengths are cut to even before decoding, so 65 hex digits become 64, giving 32 bytes.
  const auto bytes = decode_hex(std::string_view(text).substr(0, text.size() / 2 * 2));
  crypto::Ed25519PublicKey key;
  if (!bytes || bytes->size() != key.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::optional<crypto::Ed25519Signature> decodeSignature(QStringView part) {
  const auto bytes = decodeBase64UrlPart(part);
  crypto::Ed25519Signature signature;
  if (!bytes || static_cast<std::size_t>(bytes->size()) != signature.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), signature.begin());
  return signature;
}

// "<payload>.<signature>", split at the last dot; the signature covers the
// payload's text as it stands, not the JSON it encodes.
SecretCheck checkToken(const QString& token, const QString& keyPath, const QDateTime& now) {
  // Splitting at the last dot keeps any dots in the payload part with the payload.
  const qsizetype dot = token.lastIndexOf(u'.');
  if (dot < 0) return SecretCheck::notSigned;
  const QStringView payloadPart = QStringView(token).left(dot);
  const auto signature = decodeSignature(QStringView(token).mid(dot + 1));
  if (!signature) return SecretCheck::notSigned;
  const auto key = readPublicKey(keyPath);
  if (!key) return SecretCheck::noPublicKey;
  const QByteArray signedText = payloadPart.toUtf8();
  if (!crypto::ed25519_verify(*key, as_bytes(std::string_view(signedText.constData(), signedText.size())),
                              *signature)) {
    return SecretCheck::badSignature;
  }
  // The payload is decoded and parsed only after its signature verifies, so unsigned content is
  // never read as JSON.
  const auto payloadBytes = decodeBase64UrlPart(payloadPart);
  const auto payload = payloadBytes ? parseStrictJsonObject(*payloadBytes) : std::nullopt;
  if (!payload) return SecretCheck::badPayload;
  return expiresAfter(integerClaim(*payload, "exp"), now) ? SecretCheck::valid : SecretCheck::expired;
}

QUrl secretRequestUrl() {
  QUrl url = AppSettings::current().apiOrigin;
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  url.setPath(path + QString::fromLatin1(DeviceSecretService::kPath));
  return url;
}

}  // namespace

DeviceSecretService::DeviceSecretService(std::shared_ptr<securestore::SecureStorage> storage,
                                         std::shared_ptr<DirectHttps> https, DeviceInfoSource deviceInfo)
    : storage_(std::move(storage)), https_(std::move(https)), deviceInfo_(std::move(deviceInfo)) {}

QCoro::Task<QString> DeviceSecretService::buildUserAgent() {
  co_return app::buildUserAgent(machineDeviceInfo());
}

// Awaited results are named before they are tested: g++ 12 leaks the frame of
// a task awaited inside an if condition that leads to a co_return.
QCoro::Task<bool> DeviceSecretService::hasStoredSecret() {
  // The legacy key is queried only when the current one is absent, so at most two storage calls
  // are made.
  const bool current = co_await storage_->containsKey(QString::fromLatin1(kSecretKey));
  if (current) co_return true;
  const bool legacy = co_await storage_->containsKey(QString::fromLatin1(kLegacySecretKey));
  co_return legacy;
}

QCoro::Task<std::optional<QString>> DeviceSecretService::getStoredSecret() {
  const auto current = co_await storage_->read(QString::fromLatin1(kSecretKey));
  if (current) co_return current;
  auto legacy = co_await storage_->read(QString::fromLatin1(kLegacySecretKey));
  if (!legacy) co_return std::nullopt;
  // The write comes before the removal. If the write throws, the legacy item is still there to be
  // read next time.
  co_await storage_->write(QString::fromLatin1(kSecretKey), *legacy);
  try {
    co_await storage_->remove(QString::fromLatin1(kLegacySecretKey));
  } catch (const std::exception&) {
    // The value is safe under the current key; a leftover legacy item is
    // only read again if the current one disappears.
  }
  co_return legacy;
}

QCoro::Task<QString> DeviceSecretService::fetchAndSaveSecret() {
  // Refuses before any request is built, so no network traffic happens while a secret exists.
  const bool stored = co_await hasStoredSecret();
  if (stored) {
    throw DeviceSecretException(QStringLiteral("Refusing to overwrite an existing device secret."));
  }
  const HttpsAnswer answer = co_await postSecretRequest();
  if (answer.status != 200) {
    throw DeviceSecretException(
        QStringLiteral("Server returned %1 for device-secret request").arg(answer.status));
  }
  // A missing token member becomes an empty string, which the next line rejects like an empty
  // token.
  const auto token = textMember(requireJsonObject(answer.body), "token").value_or(QString());
  if (token.isEmpty()) throw DeviceSecretException(QStringLiteral("Server returned empty token"));
  // Stored only after the status and token checks pass, so a failed answer leaves storage
  // unchanged.
  co_await storage_->write(QString::fromLatin1(kSecretKey), token);
  co_return token;
}

QCoro::Task<HttpsAnswer> DeviceSecretService::postSecretRequest() {
  nlohmann::ordered_json body;
  body["device_id"] = "";
  // Uses the device facts given at construction, unlike the static buildUserAgent, which always
  // uses this machine's facts.
  body["user_agent"] = app::buildUserAgent(deviceInfo_).toStdString();
  HttpHeaders headers{{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")}};
  QByteArray bytes = QByteArray::fromStdString(body.dump());
  // The 30-second kFetchLimit converts implicitly to the milliseconds the client takes.
  co_return co_await https_->post(secretRequestUrl(), std::move(headers), std::move(bytes), kFetchLimit);
}

bool DeviceSecretService::verifySecret(const QString& token) const { return checkSecret(token) == SecretCheck::valid; }

SecretCheck DeviceSecretService::checkSecret(const QString& token) const {
  try {
    // The asset path and the current time are looked up on each call, so a later settings or clock
    // change takes effect at once.
    return checkToken(token, AppSettings::current().assetPath(QString::fromLatin1(kPublicKeyAsset)),
                      Clock::current().now());
  } catch (...) {
    // Any exception, from settings, the clock, file reading or JSON parsing, is reported as
    // badPayload, which keeps both check methods from throwing.
    return SecretCheck::badPayload;
  }
}

QString describeSecretCheck(SecretCheck check) {
  switch (check) {
    case SecretCheck::valid:
      return QStringLiteral("valid");
    case SecretCheck::notSigned:
      return QStringLiteral("it is not a signed token (payload, dot, 64-byte signature)");
    case SecretCheck::noPublicKey:
      return QStringLiteral("the device public key asset (%1) is missing or not 32 bytes of hex")
          .arg(QString::fromLatin1(DeviceSecretService::kPublicKeyAsset));
    case SecretCheck::badSignature:
      return QStringLiteral("its signature does not verify with the device public key (signed by another key)");
    case SecretCheck::badPayload:
      return QStringLiteral("its payload is not a JSON object");
    case SecretCheck::expired:
      return QStringLiteral("it has expired (or carries no expiry)");
  }
  // Reached only for a value outside the listed enumerators.
  return QStringLiteral("unknown");
}

QCoro::Task<void> DeviceSecretService::clearStoredSecret() {
  // The current item goes first. If this removal throws, the legacy item is left in place.
  co_await storage_->remove(QString::fromLatin1(kSecretKey));
  co_await storage_->remove(QString::fromLatin1(kLegacySecretKey));
}

}  // namespace quenvex::app
