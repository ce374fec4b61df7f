#pragma once
// A stand-in for the settings portal: answers Read from a table, fails on
// request, and sends SettingChanged when a test changes a value.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QString>

namespace quenvex::desktop::test {

class FakeSettingsPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // Owns the portal's name and path on `bus`; registered() tells whether it could.
  explicit FakeSettingsPortal(QDBusConnection bus);
  ~FakeSettingsPortal() override;

  bool registered() const { return registered_; }

  // The value Read answers for `key` of org.gnome.desktop.interface; wrapped
  // once or twice in a variant as the portal versions do.
  void setValue(const QString& key, const QVariant& value, bool nested = true);
  // Read fails for every key from now on.
  void failReads() { failReads_ = true; }
  // Sends SettingChanged for `key` in `nameSpace` (the value is not stored).
  void announce(const QString& nameSpace, const QString& key, const QVariant& value);

 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key);

 private:
  struct Entry {
    QVariant value;
    bool nested = true;
  };

  QDBusConnection bus_;
  QHash<QString, Entry> values_;
  bool failReads_ = false;
  bool registered_ = false;
};

}  // namespace quenvex::desktop::test
