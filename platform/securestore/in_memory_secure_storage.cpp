/*
 * Each operation checks failing_ first and throws before it touches items_, so a failed write or
 * remove leaves the stored value as it was. items_ is a std::map, so a write replaces any earlier
 * value and removing an absent key does nothing.
 */
#include "securestore/in_memory_secure_storage.h"

namespace quenvex::securestore {

void InMemorySecureStorage::throwIfFailing(Operation operation) const {
  if (failing_.contains(operation)) throw SecureStorageException(QStringLiteral("secure storage failure (test)"));
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
  throwIfFailing(Operation::Read);
  auto it = items_.find(key);
  co_return it == items_.end() ? std::nullopt : std::optional<QString>(it->second);
}

QCoro::Task<void> InMemorySecureStorage::write(QString key, QString value) {
  throwIfFailing(Operation::Write);
  items_[key] = value;
  co_return;
}

QCoro::Task<void> InMemorySecureStorage::remove(QString key) {
  throwIfFailing(Operation::Remove);
  items_.erase(key);
  co_return;
}

QCoro::Task<bool> InMemorySecureStorage::containsKey(QString key) {
  throwIfFailing(Operation::Contains);
  co_return items_.contains(key);
}

// failing_ is a set, so repeated fail calls for one operation are undone by a single clear.
void InMemorySecureStorage::failOperation(Operation operation, bool fail) {
  if (fail) {
    failing_.insert(operation);
  } else {
    failing_.erase(operation);
  }
}

}  // namespace quenvex::securestore
