/*
 * Talks to the device endpoints for the signed-in account and turns their JSON answers into plain
 * structs. Every request carries a bearer token from AppState. Unlinking and counter resets also
 * send the stored device secret, fetched through DeviceSecretService. Server failures become
 * exceptions carrying the body's error code or a generic message, and a 429 on unlink also carries
 * a limit. Separately, ParsedDevice reads a stored user-agent string against three patterns,
 * newest first. It derives the OS, OS version, brand and model, and from them a label, an OS line
 * and an icon code point.
 */
#include "services/device_service.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "services/answer_members.h"
#include "services/app_state.h"
#include "services/session_token.h"

namespace quenvex::app {
namespace {

QString bearerToken() {
  const std::optional<QString>& token = AppState::instance().authToken;
  // Throws before any request is sent, so calling without a sign-in never reaches the network.
  if (!hasText(token)) throw DeviceServiceException(QString::fromLatin1(DeviceService::kSignInFirst));
  return QStringLiteral("Bearer ") + *token;
}

QString serverError(const QByteArray& body) {
  // Uses the body's error code when errorCodeOf finds one, otherwise kFallbackError.
  return errorCodeOf(body).value_or(QString::fromLatin1(DeviceService::kFallbackError));
}

// Never throws for a bad body: a non-object body, no "limit" member, or a wrongly typed one all
// give kDefaultLimit (3).
qint64 limitOf(const QByteArray& body) {
  try {
    const auto object = parseStrictJsonObject(body);
    if (!object) return UnlinkLimitException::kDefaultLimit;
    return truncatedNumberMember(*object, "limit").value_or(UnlinkLimitException::kDefaultLimit);
  } catch (const JsonTypeError&) {
    return UnlinkLimitException::kDefaultLimit;
  }
}

DeviceInfo deviceFrom(const nlohmann::json& object) {
  // Missing members become empty strings or 0. A linkedAt of 0 reads as "unknown".
  return {strictTextMember(object, "device_id").value_or(QString()),
          truncatedNumberMember(object, "linked_at").value_or(0),
          strictTextMember(object, "user_agent").value_or(QString())};
}

}  // namespace

qint64 DevicesInfo::unlinksRemaining() const {
  // A non-positive limit means no unlinks are left at all.
  if (unlinkLimit <= 0) return 0;
  // Clamping keeps the result in range: limit 3 with 5 used gives -2, clamped to 0; with -1 used
  // it gives 4, clamped to 3.
  return std::clamp<qint64>(unlinkLimit - unlinksUsedThisMonth, 0, unlinkLimit);
}

DevicesInfo DevicesInfo::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  DevicesInfo info;
  // An absent or null "devices" leaves the list empty, and any other non-array value throws.
  // Elements that are not objects are skipped without error.
  if (auto list = object.find("devices"); list != object.end() && !list->is_null()) {
    if (!list->is_array()) throw JsonTypeError("\"devices\" is not a list");
    for (const nlohmann::json& element : *list) {
      if (element.is_object()) info.devices.push_back(deviceFrom(element));
    }
  }
  // Without a "count" member, the number of kept devices is used: two objects and one string in
  // the list give 2.
  info.count = integerMember(object, "count").value_or(static_cast<qint64>(info.devices.size()));
  // These fallbacks equal the struct's member defaults.
  info.maxDevices = integerMember(object, "max_devices").value_or(2);
  info.unlinkLimit = truncatedNumberMember(object, "unlink_limit").value_or(3);
  info.unlinksUsedThisMonth = truncatedNumberMember(object, "unlinks_used_this_month").value_or(0);
  return info;
}

UnlinkResult UnlinkResult::fromJson(const QByteArray& body) {
  const nlohmann::json object = requireJsonObject(body);
  // Each member stays nullopt when absent, so callers can tell "not sent" from false or 0.
  return {truncatedNumberMember(object, "limit"), strictBoolMember(object, "unlinked"),
          strictBoolMember(object, "already_unlinked"), truncatedNumberMember(object, "remaining")};
}

DeviceService::DeviceService(const HTTPClient& client, std::shared_ptr<DeviceSecretService> secrets)
    : client_(&client), secrets_(std::move(secrets)) {}

QCoro::Task<DevicesInfo> DeviceService::fetchDevices() {
  // The token is read before the request starts, so a missing sign-in throws without any network
  // call.
  const ApiHeaders headers{{QStringLiteral("Authorization"), bearerToken()}};
  const ApiResponse response = co_await client_->get(QStringLiteral("/api/v1/devices"), headers);
  if (!response.isSuccess()) throw DeviceServiceException(serverError(response.bodyBytes));
  co_return DevicesInfo::fromJson(response.bodyBytes);
}

QCoro::Task<ApiResponse> DeviceService::postWithDevice(QString path) {
  // Checked before the secret is read, so the sign-in error takes priority over
  // kDeviceNotInitialized.
  const QString authorization = bearerToken();
  // Reading may also move a legacy secret to the current key.
  const std::optional<QString> secret = co_await secrets_->getStoredSecret();
  if (!hasText(secret)) throw DeviceServiceException(QString::fromLatin1(kDeviceNotInitialized));
  const ApiHeaders headers{{QStringLiteral("Authorization"), authorization},
                           {QStringLiteral("X-Device-Auth"), *secret}};
  ApiResponse response = co_await client_->post(path, headers);
  co_return response;
}

QCoro::Task<UnlinkResult> DeviceService::unlinkCurrentDevice() {
  const ApiResponse response = co_await postWithDevice(QStringLiteral("/api/v1/devices/unlink"));
  // 429 is tested before the generic failure, so a refused unlink raises UnlinkLimitException with
  // the body's limit, or 3 if it gives none.
  if (response.statusCode == 429) {
    throw UnlinkLimitException(serverError(response.bodyBytes), limitOf(response.bodyBytes));
  }
  if (!response.isSuccess()) throw DeviceServiceException(serverError(response.bodyBytes));
  // The server has given up the link: whoever asked (and whether it still
  // waits), a cached credential of this device must not be reused.
  AppState::instance().setCurrentDeviceUnlinked(true);
  co_return UnlinkResult::fromJson(response.bodyBytes);
}

QCoro::Task<void> DeviceService::resetUnlinkCounter() {
  const ApiResponse response = co_await postWithDevice(QStringLiteral("/api/v1/devices/unlink-counter/reset"));
  if (!response.isSuccess()) throw DeviceServiceException(serverError(response.bodyBytes));
}

QCoro::Task<QString> DeviceService::deviceIdForSecret(QString secret) {
  // Finishes without suspending. The result is always 64 lower-case hex characters.
  co_return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// --- ParsedDevice -------------------------------------------------------------

namespace {

// ASCII classes only: a user agent's digits and words are ASCII.
const QRegularExpression& currentForm() {
  // Captures OS, OS version, brand and model, e.g. "Quenvex/2.1 (android/14; samsung/SM-A5)" gives
  // Android, 14, Samsung, SM-A5.
  static const QRegularExpression re(QStringLiteral(R"(Quenvex/[0-9.]+ \(([^/;)]+)/([^;)]+); ([^/);]+)/([^)]+)\))"));
  return re;
}
const QRegularExpression& olderForm() {
  // One word-character platform, then everything up to the closing parenthesis, from which parse
  // reads only an Apple version.
  static const QRegularExpression re(QStringLiteral(R"(Quenvex/[0-9.]+ \(([A-Za-z0-9_]+); ([^)]+)\))"));
  return re;
}
const QRegularExpression& oldestForm() {
  // The platform word must end the string, with only trailing white space allowed after it.
  static const QRegularExpression re(QStringLiteral(R"(Quenvex/[0-9.]+ ([A-Za-z0-9_]+)[ \t\n\r\f\v]*$)"));
  return re;
}
const QRegularExpression& appleVersion() {
  // Accepts two or three numeric parts, e.g. "Version 17.2" or "Version 17.2.1".
  static const QRegularExpression re(QStringLiteral(R"(Version ([0-9]+\.[0-9]+(?:\.[0-9]+)?))"));
  return re;
}

QString normalisedOs(const QString& word) {
  const QString lower = word.toLower();
  if (lower == u"android") return QStringLiteral("Android");
  if (lower == u"ios") return QStringLiteral("iOS");
  if (lower == u"macos") return QStringLiteral("macOS");
  if (lower == u"windows") return QStringLiteral("Windows");
  if (lower == u"linux") return QStringLiteral("Linux");
  // Unknown words come back as given. In the older forms the word is lower-cased first, so there
  // they stay lower-case.
  return word;
}

bool isApple(const QString& lowerWord) { return lowerWord == u"ios" || lowerWord == u"macos"; }

QString upperFirst(const QString& text) { return text.isEmpty() ? text : text.front().toUpper() + text.mid(1); }

}  // namespace

ParsedDevice ParsedDevice::parse(const QString& userAgent) {
  // An empty agent and one matching no pattern both give all four fields empty.
  if (userAgent.isEmpty()) return {};
  if (const auto m = currentForm().match(userAgent); m.hasMatch()) {
    return {normalisedOs(m.captured(1).trimmed()), m.captured(2).trimmed(), upperFirst(m.captured(3).trimmed()),
            m.captured(4).trimmed()};
  }
  // Tried only when the current form fails: the first matching form decides.
  if (const auto m = olderForm().match(userAgent); m.hasMatch()) {
    const QString word = m.captured(1).trimmed().toLower();
    QString version;
    // Only Apple platforms get a version and a brand. Others keep both empty, and the older forms
    // never give a model.
    if (isApple(word)) {
      if (const auto v = appleVersion().match(m.captured(2).trimmed()); v.hasMatch()) version = v.captured(1).trimmed();
    }
    return {normalisedOs(word), version, isApple(word) ? QStringLiteral("Apple") : QString(), QString()};
  }
  // Matched against the trimmed agent, so leading white space does not stop the match.
  if (const auto m = oldestForm().match(userAgent.trimmed()); m.hasMatch()) {
    const QString word = m.captured(1).trimmed().toLower();
    return {normalisedOs(word), QString(), isApple(word) ? QStringLiteral("Apple") : QString(), QString()};
  }
  return {};
}

QString ParsedDevice::displayLabel() const {
  // Falls back step by step: "Samsung SM-A5", then the model alone, then "iOS 17.2", then "iOS",
  // then "Unknown Device".
  if (!brand.isEmpty() && !model.isEmpty()) return brand + u' ' + model;
  if (!model.isEmpty()) return model;
  if (!os.isEmpty() && !osVersion.isEmpty()) return os + u' ' + osVersion;
  if (!os.isEmpty()) return os;
  return QStringLiteral("Unknown Device");
}

QString ParsedDevice::displayOsLine() const {
  // Empty unless the label used brand and model, so the OS is never shown twice.
  if (brand.isEmpty() || model.isEmpty() || os.isEmpty()) return {};
  return osVersion.isEmpty() ? os : os + u' ' + osVersion;
}

char32_t ParsedDevice::platformIcon() const {
  // Compared case-insensitively. Linux and any unknown OS get the last, fallback code point.
  const QString lower = os.toLower();
  if (lower == u"android") return 0xF0078;
  if (lower == u"ios") return 0xE4AA;
  if (lower == u"macos") return 0xE369;
  if (lower == u"windows") return 0xF69F;
  return 0xF6A8;
}

}  // namespace quenvex::app
