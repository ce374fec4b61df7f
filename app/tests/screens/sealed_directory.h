/*
 * Writes the given JSON, sealed with AES-256-GCM, into a temporary directory and installs a
 * ServerGroupsService that reads it as its asset and caches in the same directory. The file is an
 * eight-byte header, then the nonce, then the sealed output. Copying is deleted, so each object
 * installs and uninstalls once.
 */
#pragma once
// A server directory the application loads as its asset: a "QVSG" file of
// the given JSON under a fixed test key, installed as the process's service.
#include <memory>

#include <QFile>
#include <QTemporaryDir>

#include "crypto/crypto.h"
#include "services/server_groups_service.h"

namespace quenvex::screens::test {

class SealedDirectory {
 public:
  // The same constant reaches the service config as text and seal() as decoded bytes, so the
  // service's key is the one the file was sealed with.
  static constexpr const char* kKeyHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

  // Loads `json` (asynchronously, as the application does) and installs it.
  explicit SealedDirectory(const QByteArray& json) {
    const QString asset = dir_.filePath(QStringLiteral("server_groups.enc"));
    QFile file(asset);
    if (file.open(QIODevice::WriteOnly)) file.write(seal(json));
    file.close();
    app::ServerGroupsService::Config config;
    config.keyHex = QString::fromLatin1(kKeyHex);
    config.assetPath = asset;
    config.cachePath = dir_.filePath(QStringLiteral("cache/server_groups.enc"));
    service_ = std::make_unique<app::ServerGroupsService>(std::move(config));
    app::ServerGroupsService::install(service_.get());
  }
  // The body runs before the members are destroyed, so the global points at nothing before
  // service_ goes; dir_, declared first, is removed last.
  ~SealedDirectory() { app::ServerGroupsService::install(nullptr); }
  SealedDirectory(const SealedDirectory&) = delete;
  SealedDirectory& operator=(const SealedDirectory&) = delete;

 private:
  static QByteArray seal(const QByteArray& plaintext) {
    crypto::AesKey key{};
    const auto keyBytes = decode_hex(kKeyHex);
    std::copy(keyBytes->begin(), keyBytes->end(), key.begin());
    crypto::GcmNonce nonce{};
    nonce.fill(0x2a);
    QByteArray head("QVSG");
    // Shifts of 24, 16, 8 and 0 write the value 1 as four big-endian bytes, 00 00 00 01, after
    // "QVSG".
    for (int shift = 24; shift >= 0; shift -= 8) head.append(char((1u >> shift) & 0xff));
    const auto view = [](const QByteArray& bytes) {
      return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    };
    const Bytes sealed = crypto::aes256gcm_seal(key, nonce, view(head), view(plaintext));
    // The header is also handed to aes256gcm_seal, and is then written ahead of the nonce and the
    // sealed bytes.
    return head + QByteArray(reinterpret_cast<const char*>(nonce.data()), qsizetype(nonce.size())) +
           QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size()));
  }

  QTemporaryDir dir_;
  std::unique_ptr<app::ServerGroupsService> service_;
};

}  // namespace quenvex::screens::test
