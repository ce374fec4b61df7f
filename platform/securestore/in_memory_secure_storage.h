#pragma once
// A secure storage held in memory, for tests: it can be told to fail an
// operation, as a locked keyring would.
#include <map>
#include <set>

#include "securestore/secure_storage.h"

namespace quenvex::securestore {

class InMemorySecureStorage final : public SecureStorage {
 public:
  enum class Operation { Read, Write, Remove, Contains };

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  QCoro::Task<bool> containsKey(QString key) override;

  // Every later `operation` fails with SecureStorageException until cleared.
  void failOperation(Operation operation, bool fail = true);
  const std::map<QString, QString>& items() const { return items_; }

 private:
  void throwIfFailing(Operation operation) const;
  std::map<QString, QString> items_;
  std::set<Operation> failing_;
};

}  // namespace quenvex::securestore
