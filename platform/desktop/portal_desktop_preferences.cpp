#include "desktop/portal_desktop_preferences.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quenvex::desktop {
namespace {

// Read answers a variant holding the value, older portals a variant holding
// a variant holding it; unwrap however deep it goes.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  return value;
}

QString latin1(const char* text) { return QString::fromLatin1(text); }

}  // namespace

PortalDesktopPreferences::PortalDesktopPreferences(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  // The slot's argument type is looked up by name: it must be known by then.
  qRegisterMetaType<QDBusVariant>();
  // Any sender: matching on the portal's name would drop notices sent before
  // the bus told us who owns it.
  const bool following = bus_.connect(QString(), latin1(kPortalPath), latin1(kPortalSettingsInterface),
                                      QStringLiteral("SettingChanged"), this,
                                      SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  if (!following) qWarning("[quenvex] [desktop] cannot follow the portal's setting changes");
  read(latin1(kEnableAnimationsKey));
  read(latin1(kTextScalingKey));
}

void PortalDesktopPreferences::read(const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      latin1(kPortalService), latin1(kPortalPath), latin1(kPortalSettingsInterface), QStringLiteral("Read"));
  call << latin1(kInterfaceNamespace) << key;
  ++pendingReads_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    --pendingReads_;
    const QDBusPendingReply<QDBusVariant> reply = *done;
    if (reply.isError()) {
      readFailed(key, reply.error());
      return;
    }
    if (apply(key, reply.argumentAt<0>().variant())) notifyChanged();
  });
}

void PortalDesktopPreferences::readFailed(const QString& key, const QDBusError& error) {
  const bool noPortal = error.type() == QDBusError::ServiceUnknown || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
  if (error.name() == QLatin1String(kPortalNotFoundError)) {
    // A portal without the GNOME interface settings (another desktop's).
    qInfo("[quenvex] [desktop] the settings portal has no %s; the default stays", qUtf8Printable(key));
    return;
  }
  if (!noPortal) {
    qWarning("[quenvex] [desktop] reading %s failed: %s", qUtf8Printable(key), qUtf8Printable(error.message()));
    return;
  }
  // Many sessions run without the portal (a bare X session, the testbed's
  // private bus): expected, and said once for all the reads.
  if (noPortalLogged_) return;
  noPortalLogged_ = true;
  qInfo("[quenvex] [desktop] no settings portal (%s) on the session bus: animations on, text scale 1.0",
        kPortalService);
}

void PortalDesktopPreferences::onSettingChanged(const QString& nameSpace, const QString& key,
                                                const QDBusVariant& value) {
  if (nameSpace != latin1(kInterfaceNamespace)) return;
  if (apply(key, value.variant())) notifyChanged();
}

bool PortalDesktopPreferences::apply(const QString& key, const QVariant& value) {
  const QVariant plain = unwrap(value);
  if (key == latin1(kEnableAnimationsKey)) {
    if (plain.metaType() != QMetaType::fromType<bool>()) return false;
    const bool reduced = !plain.toBool();
    if (reduced == reducedMotion_) return false;
    reducedMotion_ = reduced;
    return true;
  }
  if (key == latin1(kTextScalingKey)) {
    bool isNumber = false;
    const double scale = clampTextScale(plain.toDouble(&isNumber));
    if (!isNumber || scale == textScale_) return false;
    textScale_ = scale;
    return true;
  }
  return false;
}

}  // namespace quenvex::desktop
