/*
 * defaultInstance creates a KeychainSecureStorage on first use and keeps it in a function-local
 * static. Installing nullptr makes the next call create a fresh keychain store.
 */
#include "securestore/secure_storage.h"

#include "securestore/keychain_secure_storage.h"

namespace quenvex::securestore {
namespace {

std::shared_ptr<SecureStorage>& installed() {
  static std::shared_ptr<SecureStorage> storage;
  return storage;
}

}  // namespace

std::shared_ptr<SecureStorage> SecureStorage::defaultInstance() {
  if (!installed()) installed() = std::make_shared<KeychainSecureStorage>();
  return installed();
}

void SecureStorage::setDefaultInstance(std::shared_ptr<SecureStorage> storage) {
  installed() = std::move(storage);
}

}  // namespace quenvex::securestore
