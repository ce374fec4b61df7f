#include "services/tweaks_service.h"

#include "services/device_service.h"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "prefs/preferences.h"
#include "services/ai/chat_store_files.h"
#include "services/dev_log.h"
#include "services/device_secret_service.h"

namespace quenvex::app {
namespace {

void tweaksLog(const QString& message) { devLog(QString::fromLatin1(TweaksService::kLogger), message); }

QString key(const char* text) { return QString::fromLatin1(text); }

// A value stored with another type is ignored, and said so.
template <typename T>
std::optional<T> typedPreference(const prefs::Preferences& preferences, const char* name, const char* typeName) {
  const std::optional<prefs::PreferenceValue> value = preferences.get(key(name));
  if (!value) return std::nullopt;
  if (const T* typed = std::get_if<T>(&*value)) return *typed;
  tweaksLog(QStringLiteral("[tweaks] %1 is not a %2; ignored").arg(key(name), key(typeName)));
  return std::nullopt;
}

}  // namespace

QString TweaksService::defaultDataDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quenvex");
}

QCoro::Task<void> TweaksService::loadDevFlags() {
  const std::shared_ptr<prefs::Preferences> preferences = prefs::Preferences::defaultInstance();
  VlessCarrierOverride carrierOverride = VlessCarrierOverride::followServer;
  if (const auto stored = typedPreference<QString>(*preferences, kCarrierOverrideKey, "text")) {
    carrierOverride = parseVlessCarrierOverride(*stored);
  } else if (typedPreference<bool>(*preferences, kLegacyQuicKey, "boolean").value_or(false)) {
    carrierOverride = VlessCarrierOverride::forceQuic;
  }
  AppState::instance().vlessCarrierOverride = carrierOverride;
  co_return;
}

QCoro::Task<void> TweaksService::setVlessCarrierOverride(VlessCarrierOverride carrierOverride) {
  const std::shared_ptr<prefs::Preferences> preferences = prefs::Preferences::defaultInstance();
  preferences->set(key(kCarrierOverrideKey), wireValue(carrierOverride));
  preferences->remove(key(kLegacyQuicKey));
  AppState::instance().vlessCarrierOverride = carrierOverride;
  co_return;
}

QCoro::Task<void> TweaksService::resetDeviceUnlinkCounter() {
  if (config_.resetUnlinkCounter) {
    const UnlinkCounterReset reset = config_.resetUnlinkCounter;
    co_await reset();
    co_return;
  }
  DeviceService devices;
  co_await devices.resetUnlinkCounter();
}

QCoro::Task<void> TweaksService::resetFirstTimeUseState() {
  const std::shared_ptr<securestore::SecureStorage> storage =
      config_.storage ? config_.storage : securestore::SecureStorage::defaultInstance();
  const QString dataDir = config_.dataDir.isEmpty() ? defaultDataDir() : config_.dataDir;

  AppState& state = AppState::instance();
  state.authToken.reset();
  state.deviceSecret.reset();

  DeviceSecretService deviceSecrets(storage);
  co_await deviceSecrets.clearStoredSecret();
  for (const char* item : kSecureItems) {
    QCoro::Task<void> removal = storage->remove(key(item));
    co_await removal;
  }
  prefs::Preferences::defaultInstance()->clear();
  chat_store::deleteDatabase(dataDir);
}

}  // namespace quenvex::app
