#pragma once
// The one process-wide record of the signed-in session and of the carrier
// that API requests and the VPN use. Plain fields; nobody is notified.
#include <optional>

#include <QString>
#include <QVariant>

namespace quenvex::app {

enum class VlessCarrier { http2 = 0, quic = 1 };
enum class VlessCarrierOverride { followServer = 0, forceHttp2 = 1, forceQuic = 2 };

// The wire texts ("http2", "quic"; "follow_server", "force_http2", "force_quic").
QString wireValue(VlessCarrier carrier);
QString wireValue(VlessCarrierOverride override);
// "VlessCarrier.quic", "VlessCarrierOverride.forceHttp2".
QString toString(VlessCarrier carrier);
QString toString(VlessCarrierOverride override);

// Anything but a text that reads "quic" (trimmed, any case) is http2.
VlessCarrier parseVlessCarrier(const QVariant& value);
// "force_http2" / "force_quic" (trimmed, any case); anything else follows the server.
VlessCarrierOverride parseVlessCarrierOverride(const QString& text);

class AppState {
 public:
  static AppState& instance();

  std::optional<QString> authToken;
  std::optional<QString> deviceSecret;
  VlessCarrier vlessCarrier = VlessCarrier::http2;
  VlessCarrierOverride vlessCarrierOverride = VlessCarrierOverride::followServer;

  VlessCarrier effectiveVlessCarrier() const;
  QString effectiveVlessCarrierWireValue() const { return wireValue(effectiveVlessCarrier()); }

  // True only while the marker equals the current token, so signing in with
  // another token ends it by itself.
  bool currentDeviceUnlinked() const;
  void setCurrentDeviceUnlinked(bool unlinked);

  // Back to the state of a fresh process (tests).
  void reset();

 private:
  // The token under which this device was last marked unlinked (null when
  // it was marked while signed out, which marks nothing).
  std::optional<QString> unlinkedMarker_;
};

}  // namespace quenvex::app
