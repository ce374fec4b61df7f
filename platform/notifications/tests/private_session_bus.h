#pragma once
// A session bus of the test's own: a dbus-daemon started for it and stopped
// with it, listening in a temporary folder, so tests never meet the desktop's
// bus, its notification server or each other. It knows no services to start
// on demand but the names it is given (which it could not really start).
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quenvex::notifications::test {

class PrivateSessionBus {
 public:
  // Starts the daemon; address() is empty when it could not start.
  explicit PrivateSessionBus(const QStringList& activatableNames = {});
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const QString& address() const { return address_; }

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
};

}  // namespace quenvex::notifications::test
