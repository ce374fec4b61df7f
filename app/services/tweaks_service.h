#pragma once
// The developer tweaks: the carrier override kept in the preferences (read
// at start-up), and the resets the tweaks sheet offers, the biggest of which
// returns the application to its first-run state.
#include <array>
#include <functional>
#include <memory>

#include <QCoroTask>
#include <QString>

#include "securestore/secure_storage.h"
#include "services/app_state.h"

namespace quenvex::app {

class TweaksService {
 public:
  static constexpr const char* kLogger = "TweaksService";
  // The override's wire text.
  static constexpr const char* kCarrierOverrideKey = "dev_vless_carrier_override";
  // Written by older versions: true meant force QUIC. Read only without the
  // key above; removed whenever an override is set.
  static constexpr const char* kLegacyQuicKey = "dev_quic_carrier";
  // Every item the application keeps in the secure storage: the session
  // token and the device secret (current and legacy key).
  static constexpr std::array<const char*, 3> kSecureItems = {"auth_token", "device_secret_v2", "device_secret"};

  // Asks the service to reset this month's unlink count.
  using UnlinkCounterReset = std::function<QCoro::Task<void>()>;

  struct Config {
    // null: the platform's store.
    std::shared_ptr<securestore::SecureStorage> storage;
    // empty: the application's data folder ($XDG_DATA_HOME/quenvex).
    QString dataDir;
    // null: the device service's reset.
    UnlinkCounterReset resetUnlinkCounter;
  };

  TweaksService() : TweaksService(Config{}) {}
  explicit TweaksService(Config config) : config_(std::move(config)) {}

  // Applies the stored override to the application state; without one, the
  // legacy flag (true: force QUIC); otherwise follow the server. A value of
  // another type counts as absent.
  static QCoro::Task<void> loadDevFlags();
  // Stores the override, drops the legacy flag, applies it; the next API
  // request and VPN start use it.
  QCoro::Task<void> setVlessCarrierOverride(VlessCarrierOverride carrierOverride);
  QCoro::Task<void> resetDeviceUnlinkCounter();
  // Signs out in memory, deletes the stored secrets, clears every
  // preference and deletes the chat database. Failures pass through, with
  // the steps before them done. Navigates nowhere.
  QCoro::Task<void> resetFirstTimeUseState();

  static QString defaultDataDir();

 private:
  Config config_;
};

}  // namespace quenvex::app
