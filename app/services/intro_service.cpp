#include "services/intro_service.h"

#include "device/device_info.h"
#include "prefs/preferences.h"
#include "services/dev_log.h"

namespace quenvex::app {
namespace {

QString seenKey() { return QString::fromLatin1(IntroService::kSeenVersionKey); }

}  // namespace

QString IntroService::installedVersion() {
  const device::PackageInfo package = device::packageInfo();
  return package.version + QLatin1Char('+') + package.buildNumber;
}

QCoro::Task<bool> IntroService::shouldShowIntro() {
  const std::shared_ptr<prefs::Preferences> preferences = prefs::Preferences::defaultInstance();
  const std::optional<QString> seen = preferences->getString(seenKey());
  if (!seen && preferences->get(seenKey())) {
    devLog(QString::fromLatin1(kLogger), QStringLiteral("[intro] %1 is not a text; ignored").arg(seenKey()));
  }
  co_return seen != version_();
}

QCoro::Task<void> IntroService::markIntroSeen() {
  prefs::Preferences::defaultInstance()->set(seenKey(), version_());
  co_return;
}

QCoro::Task<void> IntroService::resetIntro() {
  prefs::Preferences::defaultInstance()->remove(seenKey());
  co_return;
}

}  // namespace quenvex::app
