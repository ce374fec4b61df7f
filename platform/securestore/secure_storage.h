#pragma once
// The application's secret items (session token, device secret): text values
// under keys, all of them under the application's one service name.
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QString>

namespace quenvex::securestore {

inline constexpr const char* kServiceName = "run.vobu.quenvex";

// A failure of the store itself (locked, no secret service, refused).
class SecureStorageException : public std::runtime_error {
 public:
  explicit SecureStorageException(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  // The item's value, or nullopt when there is no such item.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // Creates or replaces the item.
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Removing an absent item is no error.
  virtual QCoro::Task<void> remove(QString key) = 0;
  virtual QCoro::Task<bool> containsKey(QString key) = 0;

  // The store the application uses: the session's Secret Service (through
  // qtkeychain), unless a test installed another one.
  static std::shared_ptr<SecureStorage> defaultInstance();
  static void setDefaultInstance(std::shared_ptr<SecureStorage> storage);
};

}  // namespace quenvex::securestore
