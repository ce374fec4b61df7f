#pragma once
// The application's handle on the system VPN that the host manages: its
// state, the toggle (with a credential when it turns the tunnel on), the
// reconnect with a fresh credential, the traffic figures and the server group
// in use. The tunnel's state lives in the host; callers poll.
//
// An operation in flight keeps its credential service alive and touches
// nothing else of the platform, so it may outlive the VpnPlatform it came from.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "engine/encodable_value.h"
#include "services/network_metrics.h"
#include "services/vpn_credential_service.h"

namespace quenvex::app {

enum class VpnConnectionState { disconnected = 0, connecting = 1, connected = 2, disconnecting = 3 };

// "connecting"
QString name(VpnConnectionState state);
// "VpnConnectionState.connecting"
QString toString(VpnConnectionState state);
// Exactly one of the four names gives its state; anything else, null
// included, gives disconnected.
VpnConnectionState parseVpnConnectionState(const engine::EncodableValue& value);

class VpnPlatformException : public std::exception {
 public:
  VpnPlatformException(QString code, QString message);
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  // "VpnPlatformException(<code>)", or with ": <message>" when there is one.
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  QString message_;
  std::string what_;
};

struct VpnReconnectResult {
  QDateTime expiresAt;  // of the fresh credential
  VpnConnectionState state = VpnConnectionState::disconnected;
};

class VpnPlatform {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{500};
  static constexpr std::chrono::seconds kDisconnectWait{10};
  static constexpr std::chrono::seconds kSettleWait{30};

  explicit VpnPlatform(std::shared_ptr<VpnCredentialService> credentials = std::make_shared<VpnCredentialService>());

  // Disconnected when the host lacks the method or answers an error.
  QCoro::Task<VpnConnectionState> status() const;
  // Turns the tunnel on from disconnected (with a credential), off from
  // connected; the host ignores it during a transition. Credential failures
  // pass through; VpnPlatformException for "mac_app_not_installed"; any
  // other host error gives disconnected.
  QCoro::Task<VpnConnectionState> toggle() const;
  // A forced fresh credential, the tunnel down (waiting up to 10 s), up
  // again, and the state once settled (waiting up to 30 s).
  QCoro::Task<VpnReconnectResult> reconnect() const;
  // Never fails: all zeros when the host gives no readable figures.
  QCoro::Task<NetworkMetrics> metrics() const;
  // Null when no tunnel runs or the host gives no integer.
  QCoro::Task<std::optional<qint64>> currentServerGroupIndex() const;
  // The server directory's text once it is ready, or "[]".
  QCoro::Task<QString> serverGroupsJson() const;

  std::optional<QDateTime> cachedCredentialExpiresAt() const;
  const std::shared_ptr<VpnCredentialService>& credentialService() const { return credentials_; }

 private:
  std::shared_ptr<VpnCredentialService> credentials_;
};

}  // namespace quenvex::app
