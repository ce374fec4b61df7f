#pragma once
// The encrypted list of proxy server groups ("QVSG" files): loaded from the
// bundled asset and the cache at start, refreshed from the mirrors after,
// kept in memory as the decrypted JSON text that the host receives. The
// application never interprets the groups itself.
//
// File: "QVSG", version (u32 big-endian), 12-byte nonce, AES-256-GCM
// ciphertext, 16-byte tag; bytes 0-7 are the additional data, so a changed
// version fails authentication.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "crypto/crypto.h"

namespace quenvex::app {

class Clock;
class DirectHttps;
struct AppSettings;

// A decrypted directory file.
struct ServerDirectory {
  std::uint32_t version = 0;
  QString json;
};

class ServerGroupsService {
 public:
  static constexpr std::chrono::milliseconds kDownloadLimit{10'000};
  static constexpr qint64 kNoVersion = -1;

  struct Config {
    QString keyHex;       // 64 hex digits, trimmed before decoding
    QList<QUrl> mirrors;  // tried in order
    QString assetPath;
    QString cachePath;
    std::shared_ptr<DirectHttps> https;  // null: DirectHttps::defaultInstance() at each use
    Clock* clock = nullptr;              // null: Clock::current() at each use
    std::chrono::milliseconds downloadLimit = kDownloadLimit;
    // A uniformly chosen integer in [0, bound), bound > 0; null: the system's generator.
    std::function<std::uint32_t(std::uint32_t bound)> randomBelow;

    // The process's values: key, mirrors and assets folder from the settings,
    // the cache in $XDG_DATA_HOME/quenvex.
    static Config fromSettings(const AppSettings& settings);
  };

  explicit ServerGroupsService(Config config);
  ~ServerGroupsService();
  ServerGroupsService(const ServerGroupsService&) = delete;
  ServerGroupsService& operator=(const ServerGroupsService&) = delete;

  // The one shared service (made from the settings on first use), unless a
  // test installed another one, which must outlive its use.
  static ServerGroupsService& instance();
  static void install(ServerGroupsService* service);  // nullptr restores the shared one

  // Loads asset and cache once; every call shares that load and it always
  // completes normally (failures are logged and leave what was loaded).
  QCoro::Task<void> init();
  QCoro::Task<void> ready() { return init(); }
  bool isReady() const { return loaded_; }

  // Tries the mirrors in order; true when a newer directory was applied (and
  // written to the cache).
  QCoro::Task<bool> refreshFromRemote();

  // The decrypted JSON text; none until a directory was loaded.
  const std::optional<QString>& serverGroupsJson() const { return json_; }
  qint64 currentVersion() const { return version_; }

  // Each group as a one-element JSON array, in a new random order each call;
  // just the text (or "[]") when it is not a non-empty JSON array.
  QStringList individualGroupJsons() const;

  // Authenticates and decrypts one file; logs why it could not.
  std::optional<ServerDirectory> tryDecrypt(const QByteArray& file);
  // The version of a file that has the magic and the version bytes.
  static std::optional<std::uint32_t> directoryVersion(const QByteArray& file);

 private:
  void load();
  void loadAsset();
  void loadCache();
  QCoro::Task<std::optional<QByteArray>> download(QUrl url);
  void apply(ServerDirectory directory);
  void writeCache(const QByteArray& file);
  const std::optional<crypto::AesKey>& key();
  Clock& clock() const;
  std::shared_ptr<DirectHttps> https() const;

  Config config_;
  bool loaded_ = false;
  qint64 version_ = kNoVersion;
  std::optional<QString> json_;
  std::optional<std::optional<crypto::AesKey>> key_;  // outer: derived yet; inner: valid
};

}  // namespace quenvex::app
