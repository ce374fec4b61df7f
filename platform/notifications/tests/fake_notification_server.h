#pragma once
// A notification server for tests: owns org.freedesktop.Notifications on a
// bus through a connection of its own, records what it is asked, and clicks
// on request.
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quenvex::notifications::test {

class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notified {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    uint serverId = 0;  // what the server answered
  };

  explicit FakeNotificationServer(const QString& busAddress);
  ~FakeNotificationServer() override;

  // False when the name could not be taken.
  bool registered() const { return registered_; }
  const std::vector<Notified>& notified() const { return notified_; }
  const std::vector<uint>& closed() const { return closed_; }
  // As the user clicking `serverId`'s action.
  void click(uint serverId, const QString& action = QStringLiteral("default"));

 public Q_SLOTS:
  Q_SCRIPTABLE uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                           const QString& body, const QStringList& actions, const QVariantMap& hints,
                           int expire_timeout);
  Q_SCRIPTABLE void CloseNotification(uint id);
  Q_SCRIPTABLE QStringList GetCapabilities();

 Q_SIGNALS:
  Q_SCRIPTABLE void ActionInvoked(uint id, const QString& action_key);
  Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

 private:
  QString connectionName_;
  QDBusConnection connection_;
  bool registered_ = false;
  uint nextId_ = 100;
  std::vector<Notified> notified_;
  std::vector<uint> closed_;
};

}  // namespace quenvex::notifications::test
