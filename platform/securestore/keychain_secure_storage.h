#pragma once
// Secure storage in the session's Secret Service (gnome-keyring, KWallet)
// through qtkeychain: every item under kServiceName, named by its key.
// Linux has no per-item user-presence check, secure enclave or
// data-protection keychain: an item is readable by the session's programs
// while the session keyring is unlocked.
#include "securestore/secure_storage.h"

namespace quenvex::securestore {

class KeychainSecureStorage final : public SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  QCoro::Task<bool> containsKey(QString key) override;
};

}  // namespace quenvex::securestore
