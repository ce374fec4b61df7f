/*
 * Keeps the server directory. init decrypts the bundled asset, then the cache file when its header
 * version is newer; refreshFromRemote tries the mirrors in order until one gives a newer file that
 * authenticates, then applies it and writes it to the cache. Every file passes directoryVersion,
 * which reads the big-endian version, and tryDecrypt, which opens the AES-256-GCM payload with the
 * key decoded once. Each download races a clock timer through a shared DownloadRace, so whichever
 * of answer and limit comes first decides. version_ and json_ change together, and
 * individualGroupJsons splits json_ into shuffled one-group arrays.
 */
#include "services/server_groups_service.h"

#include <algorithm>
#include <coroutine>
#include <exception>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "services/app_settings.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/direct_https.h"

namespace quenvex::app {
namespace {

const QString kServerGroupsLogger = QStringLiteral("ServerGroupsService");
constexpr char kMagic[] = "QVSG";
constexpr qsizetype kHeaderLen = 8;
// Smallest file holding header, nonce and tag: with the format's 12-byte nonce and 16-byte tag, 8
// + 12 + 16 = 36 bytes.
constexpr qsizetype kMinLen = kHeaderLen + crypto::kGcmNonceLen + crypto::kGcmTagLen;

// Set by install; instance() prefers it to the static shared service, and the destructor clears it
// when it points at the service being destroyed.
ServerGroupsService* installedService = nullptr;

void logLine(const QString& message) { devLog(kServerGroupsLogger, message); }

// A view of bytes [from, to) without copying; to < 0 means to the end, and the array must outlive
// the view.
ByteView viewOf(const QByteArray& bytes, qsizetype from = 0, qsizetype to = -1) {
  const qsizetype end = to < 0 ? bytes.size() : to;
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()) + from,
          static_cast<std::size_t>(end - from)};
}

// Strict: a malformed sequence is an error, not a replacement character.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  // ConvertInitialBom keeps a leading byte-order mark as a character instead of skipping it.
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

std::optional<crypto::AesKey> decodeKey(const QString& keyHex) {
  // Trimmed first, so surrounding whitespace is accepted; a decode failure or a wrong length gives
  // none, e.g. 62 hex digits decode to 31 bytes and are refused.
  const std::optional<Bytes> bytes = decode_hex(keyHex.trimmed().toStdString());
  if (!bytes || bytes->size() != crypto::kAesKeyLen) return std::nullopt;
  crypto::AesKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// What reading an optional file gave: its bytes, nothing (absent) or an error.
struct FileRead {
  std::optional<QByteArray> bytes;
  QString error;
};

// A file that cannot be opened or read gives no bytes with Qt's error text; an empty file gives
// empty bytes, not none.
FileRead readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return {std::nullopt, file.errorString()};
  return {std::move(bytes), {}};
}

// One download against the clock: whichever of the answer and the time limit
// comes first settles it; a later answer is dropped.
struct DownloadRace {
  struct Outcome {
    std::optional<HttpsAnswer> answer;
    QString error;
  };
  // Set by the first settle only; every later settlement is ignored.
  std::optional<Outcome> outcome;
  // The coroutine suspended in Awaiter, or null while nobody waits.
  std::coroutine_handle<> waiting;

  void settle(Outcome result) {
    if (outcome) return;
    outcome = std::move(result);
    // The handle is taken out before resuming, so the coroutine is resumed once at most.
    if (auto resume = std::exchange(waiting, {})) resume.resume();
  }

  struct Awaiter {
    std::shared_ptr<DownloadRace> race;
    // When the race settled before the await, the coroutine does not suspend and no handle is
    // stored.
    bool await_ready() const noexcept { return race->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiting = handle; }
    Outcome await_resume() { return *race->outcome; }
  };
};

// Runs unawaited: it reports only through the race and never throws.
QCoro::Task<void> fetchMirrorInto(std::shared_ptr<DirectHttps> https, QUrl url, std::chrono::milliseconds limit,
                            std::shared_ptr<DownloadRace> race) {
  try {
    HttpsAnswer answer = co_await https->get(url, limit);
    // If the timer settled the race first, settle drops this answer.
    race->settle({std::move(answer), {}});
  } catch (const DirectHttpsException& e) {
    // DirectHttpsException carries its own message; other exceptions give what() or a fixed text,
    // so the race always settles.
    race->settle({std::nullopt, e.message()});
  } catch (const std::exception& e) {
    race->settle({std::nullopt, QString::fromUtf8(e.what())});
  } catch (...) {
    race->settle({std::nullopt, QStringLiteral("unknown error")});
  }
}

}  // namespace

// E.g. with a GenericDataLocation of ~/.local/share, the cache is
// ~/.local/share/quenvex/server_groups.enc.
ServerGroupsService::Config ServerGroupsService::Config::fromSettings(const AppSettings& settings) {
  Config config;
  config.keyHex = settings.directoryKeyHex;
  config.mirrors = settings.mirrors;
  config.assetPath = settings.assetPath(QStringLiteral("server_groups.enc"));
  config.cachePath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/quenvex/server_groups.enc");
  return config;
}

ServerGroupsService::ServerGroupsService(Config config) : config_(std::move(config)) {}

ServerGroupsService::~ServerGroupsService() {
  // The decoded key is wiped before the memory goes; only a derived and valid key is present.
  if (key_ && *key_) crypto::cleanse(**key_);
  if (installedService == this) installedService = nullptr;
}

ServerGroupsService& ServerGroupsService::instance() {
  if (installedService) return *installedService;
  static ServerGroupsService shared(Config::fromSettings(AppSettings::current()));
  return shared;
}

void ServerGroupsService::install(ServerGroupsService* service) { installedService = service; }

// The load reads local files only and never suspends, so there is no window
// in which a second caller could start another one.
QCoro::Task<void> ServerGroupsService::init() {
  if (!loaded_) load();
  co_return;
}

void ServerGroupsService::load() {
  // Marked loaded before reading, so a later init does not read again even when both files failed.
  loaded_ = true;
  loadAsset();
  // The cache comes after the asset because it replaces the asset's directory only when its
  // version is newer.
  loadCache();
  logLine(QStringLiteral("[server-groups] init done version=%1 len=%2")
              .arg(version_)
              .arg(json_ ? json_->size() : 0));
}

void ServerGroupsService::loadAsset() {
  const FileRead asset = readWhole(config_.assetPath);
  if (!asset.bytes) {
    logLine(QStringLiteral("[server-groups] asset load failed: %1").arg(asset.error));
    return;
  }
  if (auto directory = tryDecrypt(*asset.bytes)) {
    version_ = directory->version;
    json_ = std::move(directory->json);
  } else {
    logLine(QStringLiteral("[server-groups] bundled asset failed to decrypt"));
  }
}

void ServerGroupsService::loadCache() {
  if (!QFileInfo::exists(config_.cachePath)) return;
  const FileRead cache = readWhole(config_.cachePath);
  if (!cache.bytes) {
    logLine(QStringLiteral("[server-groups] cache read failed: %1").arg(cache.error));
    return;
  }
  const std::optional<std::uint32_t> version = directoryVersion(*cache.bytes);
  // Compared on the header alone, before any decryption: e.g. asset 5 and cache 5 keep the asset;
  // with no asset version_ is kNoVersion (-1), so any cache version is newer.
  if (!version || qint64{*version} <= version_) return;
  // A cache that fails to decrypt is logged by tryDecrypt and leaves the asset's directory in
  // place.
  if (auto directory = tryDecrypt(*cache.bytes)) apply(std::move(*directory));
}

QCoro::Task<bool> ServerGroupsService::refreshFromRemote() {
  // Loads asset and cache first, so mirrors are compared with the best local version.
  co_await ready();
  const QList<QUrl> mirrors = config_.mirrors;
  for (const QUrl& mirror : mirrors) {
    // Checked before each mirror, so closing the application stops the walk between downloads.
    if (DirectHttps::applicationClosing()) co_return false;
    const QString address = mirror.toString();
    const std::optional<QByteArray> file = co_await download(mirror);
    if (!file) continue;
    const std::optional<std::uint32_t> version = directoryVersion(*file);
    if (!version) {
      logLine(QStringLiteral("[server-groups] %1: not a server-groups blob").arg(address));
      continue;
    }
    // A reachable mirror whose version is not newer ends the whole refresh; a missing, malformed
    // or undecryptable file moves on to the next mirror.
    if (qint64{*version} <= version_) {
      logLine(QStringLiteral("[server-groups] %1: version %2 not newer than %3")
                  .arg(address, QString::number(*version), QString::number(version_)));
      co_return false;
    }
    std::optional<ServerDirectory> directory = tryDecrypt(*file);
    if (!directory) {
      logLine(QStringLiteral("[server-groups] %1: decrypt failed").arg(address));
      continue;
    }
    apply(std::move(*directory));
    // Applied before the cache write, so a failed write only logs and memory keeps the new
    // directory.
    writeCache(*file);
    logLine(
        QStringLiteral("[server-groups] applied version %1 from %2").arg(QString::number(version_), address));
    co_return true;
  }
  co_return false;
}

// The file of a mirror that answered 200 within the limit; anything else is
// logged here and gives none.
QCoro::Task<std::optional<QByteArray>> ServerGroupsService::download(QUrl url) {
  const QString address = url.toString();
  const std::chrono::milliseconds limit = config_.downloadLimit;
  auto race = std::make_shared<DownloadRace>();
  // The timer and the download settle one shared race; the same limit is also passed to the HTTPS
  // request itself.
  const auto timer = clock().startTimer(limit, [race, limit] {
    race->settle({std::nullopt, QStringLiteral("timed out after %1 ms").arg(limit.count())});
  });
  // Started without being awaited; its result reaches this coroutine only through race.
  [[maybe_unused]] QCoro::Task<void> fetch = fetchMirrorInto(https(), url, limit, race);
  DownloadRace::Awaiter settled{race};  // named: g++ 12 destroys a braced temporary awaited in place twice
  DownloadRace::Outcome outcome = co_await settled;
  // The size is checked after arrival: a body one byte over kBodyLimit counts as a failed
  // download.
  if (outcome.answer && outcome.answer->body.size() > DirectHttps::kBodyLimit) {
    outcome = {std::nullopt, QStringLiteral("answer body over %1 bytes").arg(DirectHttps::kBodyLimit)};
  }
  if (!outcome.answer) {
    logLine(QStringLiteral("[server-groups] %1 failed: %2").arg(address, outcome.error));
    co_return std::nullopt;
  }
  // Only 200 gives a file; a 304 or 404 gives none.
  if (outcome.answer->status != 200) {
    logLine(
        QStringLiteral("[server-groups] %1 status=%2").arg(address, QString::number(outcome.answer->status)));
    co_return std::nullopt;
  }
  co_return std::move(outcome.answer->body);
}

void ServerGroupsService::apply(ServerDirectory directory) {
  version_ = directory.version;
  json_ = std::move(directory.json);
}

// Only authenticated downloads reach the cache, replaced whole and flushed,
// so a crash leaves the old file or the new one.
void ServerGroupsService::writeCache(const QByteArray& file) {
  QDir().mkpath(QFileInfo(config_.cachePath).absolutePath());
  QSaveFile cache(config_.cachePath);
  // A short write counts as failure; without commit, QSaveFile discards its temporary file and the
  // old cache stays.
  if (!cache.open(QIODevice::WriteOnly) || cache.write(file) != file.size() || !cache.commit()) {
    logLine(QStringLiteral("[server-groups] cache write failed: %1").arg(cache.errorString()));
  }
}

std::optional<std::uint32_t> ServerGroupsService::directoryVersion(const QByteArray& file) {
  // Needs eight bytes starting with the magic; nothing is authenticated here, e.g. bytes 4-7 of 00
  // 00 01 02 give version 258.
  if (file.size() < kHeaderLen || !file.startsWith(kMagic)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.constData());
  return (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) | (std::uint32_t{bytes[6]} << 8) |
         std::uint32_t{bytes[7]};
}

std::optional<ServerDirectory> ServerGroupsService::tryDecrypt(const QByteArray& file) {
  auto fail = [](const QString& error) -> std::optional<ServerDirectory> {
    logLine(QStringLiteral("[server-groups] decrypt error: %1").arg(error));
    return std::nullopt;
  };
  const std::optional<std::uint32_t> version = directoryVersion(file);
  if (!version) return fail(QStringLiteral("not a QVSG file"));
  if (file.size() < kMinLen) return fail(QStringLiteral("file too short (%1 bytes)").arg(file.size()));
  const std::optional<crypto::AesKey>& aesKey = key();
  if (!aesKey) return fail(QStringLiteral("key is not 64 hex digits"));

  crypto::GcmNonce nonce{};
  // The nonce is the bytes right after the header; the rest of the file (ciphertext then tag) is
  // opened with the eight header bytes as additional data.
  std::copy_n(file.constData() + kHeaderLen, nonce.size(), nonce.begin());
  const std::optional<Bytes> plaintext = crypto::aes256gcm_open(
      *aesKey, nonce, viewOf(file, 0, kHeaderLen), viewOf(file, kHeaderLen + crypto::kGcmNonceLen));
  if (!plaintext) return fail(QStringLiteral("authentication failed"));
  std::optional<QString> text =
      decodeUtf8(QByteArray(reinterpret_cast<const char*>(plaintext->data()), qsizetype(plaintext->size())));
  if (!text) return fail(QStringLiteral("plaintext is not UTF-8"));
  return ServerDirectory{*version, std::move(*text)};
}

const std::optional<crypto::AesKey>& ServerGroupsService::key() {
  // A failed decode is remembered too, so bad key hex is not decoded again for each file.
  if (!key_) key_ = decodeKey(config_.keyHex);
  return *key_;
}

QStringList ServerGroupsService::individualGroupJsons() const {
  // With no directory the text is "[]", an empty array, so it comes back as the single entry "[]".
  const QString text = json_.value_or(QStringLiteral("[]"));
  nlohmann::ordered_json groups = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
  // Parsing without exceptions: unparsable text, a non-array or an empty array goes to the host
  // whole as one entry.
  if (groups.is_discarded() || !groups.is_array() || groups.empty()) return {text};

  auto randomBelow = config_.randomBelow;
  if (!randomBelow)
    randomBelow = [](std::uint32_t bound) { return QRandomGenerator::global()->bounded(bound); };
  // Fisher-Yates from the last index down: with three groups, i=2 swaps with a pick from 0-2, then
  // i=1 with a pick from 0-1. The modulo keeps an injected randomBelow's result in range.
  for (std::size_t i = groups.size() - 1; i > 0; --i) {
    const auto bound = static_cast<std::uint32_t>(i + 1);
    std::swap(groups[i], groups[randomBelow(bound) % bound]);
  }
  QStringList one;
  for (auto& group : groups) {
    // replace turns invalid UTF-8 in strings into replacement characters instead of throwing.
    const nlohmann::ordered_json single = nlohmann::ordered_json::array({std::move(group)});
    one.append(QString::fromStdString(
        single.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
  }
  return one;
}

Clock& ServerGroupsService::clock() const { return config_.clock ? *config_.clock : Clock::current(); }

std::shared_ptr<DirectHttps> ServerGroupsService::https() const {
  return config_.https ? config_.https : DirectHttps::defaultInstance();
}

}  // namespace quenvex::app
