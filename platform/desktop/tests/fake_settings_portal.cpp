/*
 * Stands in for the settings portal on a test bus. It exports the portal object, claims the
 * service name, answers Read from a table keyed by setting, and sends SettingChanged on demand.
 * Read answers NotFound when told to fail, for another namespace, or for an unknown key; nested
 * entries come back wrapped in a second variant.
 */
#include "fake_settings_portal.h"

#include <QDBusMessage>

#include "desktop/portal_desktop_preferences.h"

namespace quenvex::desktop::test {

FakeSettingsPortal::FakeSettingsPortal(QDBusConnection bus) : bus_(std::move(bus)) {
  // registerService is tried only after the object was exported, and registered_ is true only when
  // both succeed.
  registered_ =
      bus_.registerObject(QString::fromLatin1(kPortalPath), this, QDBusConnection::ExportAllSlots) &&
      bus_.registerService(QString::fromLatin1(kPortalService));
}

FakeSettingsPortal::~FakeSettingsPortal() {
  bus_.unregisterService(QString::fromLatin1(kPortalService));
  bus_.unregisterObject(QString::fromLatin1(kPortalPath));
}

void FakeSettingsPortal::setValue(const QString& key, const QVariant& value, bool nested) {
  // insert replaces any earlier entry for the same key.
  values_.insert(key, Entry{value, nested});
}

void FakeSettingsPortal::announce(const QString& nameSpace, const QString& key, const QVariant& value) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPortalPath),
                                                   QString::fromLatin1(kPortalSettingsInterface),
                                                   QStringLiteral("SettingChanged"));
  // The value travels as a D-Bus variant, matching the (QString, QString, QDBusVariant) arguments
  // the preferences' slot takes.
  signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
  bus_.send(signal);
}

QDBusVariant FakeSettingsPortal::Read(const QString& nameSpace, const QString& key) {
  const auto found = values_.constFind(key);
  if (failReads_ || nameSpace != QString::fromLatin1(kInterfaceNamespace) || found == values_.constEnd()) {
    // Once sendErrorReply is called, the caller receives this error, and the empty value returned
    // below is not sent.
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                   QStringLiteral("Requested setting not found"));
    return {};
  }
  if (!found->nested) return QDBusVariant(found->value);
  // A variant inside a variant is the deeper wrapping the reader has to unwrap.
  return QDBusVariant(QVariant::fromValue(QDBusVariant(found->value)));
}

}  // namespace quenvex::desktop::test
