#pragma once
// Desktop preferences from the XDG settings portal
// (org.freedesktop.portal.Settings, namespace org.gnome.desktop.interface):
// "enable-animations" and "text-scaling-factor", read once without blocking
// and followed through SettingChanged. Without a bus or portal, or when a
// read fails, the defaults stay: animations on, text scale 1.0.
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include "desktop/desktop_preferences.h"

namespace quenvex::desktop {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalSettingsInterface = "org.freedesktop.portal.Settings";
inline constexpr const char* kPortalNotFoundError = "org.freedesktop.portal.Error.NotFound";
inline constexpr const char* kInterfaceNamespace = "org.gnome.desktop.interface";
inline constexpr const char* kEnableAnimationsKey = "enable-animations";
inline constexpr const char* kTextScalingKey = "text-scaling-factor";

class PortalDesktopPreferences : public QObject, public DesktopPreferences {
  Q_OBJECT

 public:
  explicit PortalDesktopPreferences(QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

  bool reducedMotion() const override { return reducedMotion_; }
  double textScale() const override { return textScale_; }

  // True once both first reads were answered (or failed, or there is no bus).
  bool loaded() const { return pendingReads_ == 0; }

 private slots:
  void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  void read(const QString& key);
  // A portal that is not there is an expected absence (info, once); any
  // other failure a warning.
  void readFailed(const QString& key, const QDBusError& error);
  // Takes a value for `key`; true when it changed what the getters answer.
  bool apply(const QString& key, const QVariant& value);

  QDBusConnection bus_;
  bool reducedMotion_ = false;
  double textScale_ = kMinTextScale;
  int pendingReads_ = 0;
  bool noPortalLogged_ = false;
};

}  // namespace quenvex::desktop
