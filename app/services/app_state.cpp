#include "services/app_state.h"

namespace quenvex::app {
namespace {

QString normalised(const QString& text) { return text.trimmed().toLower(); }

}  // namespace

QString wireValue(VlessCarrier carrier) {
  return carrier == VlessCarrier::quic ? QStringLiteral("quic") : QStringLiteral("http2");
}

QString wireValue(VlessCarrierOverride override) {
  switch (override) {
    case VlessCarrierOverride::forceHttp2:
      return QStringLiteral("force_http2");
    case VlessCarrierOverride::forceQuic:
      return QStringLiteral("force_quic");
    case VlessCarrierOverride::followServer:
      break;
  }
  return QStringLiteral("follow_server");
}

QString toString(VlessCarrier carrier) {
  return carrier == VlessCarrier::quic ? QStringLiteral("VlessCarrier.quic") : QStringLiteral("VlessCarrier.http2");
}

QString toString(VlessCarrierOverride override) {
  switch (override) {
    case VlessCarrierOverride::forceHttp2:
      return QStringLiteral("VlessCarrierOverride.forceHttp2");
    case VlessCarrierOverride::forceQuic:
      return QStringLiteral("VlessCarrierOverride.forceQuic");
    case VlessCarrierOverride::followServer:
      break;
  }
  return QStringLiteral("VlessCarrierOverride.followServer");
}

VlessCarrier parseVlessCarrier(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return VlessCarrier::http2;
  return normalised(value.toString()) == u"quic" ? VlessCarrier::quic : VlessCarrier::http2;
}

VlessCarrierOverride parseVlessCarrierOverride(const QString& text) {
  const QString wire = normalised(text);
  if (wire == u"force_http2") return VlessCarrierOverride::forceHttp2;
  if (wire == u"force_quic") return VlessCarrierOverride::forceQuic;
  return VlessCarrierOverride::followServer;
}

AppState& AppState::instance() {
  static AppState state;
  return state;
}

VlessCarrier AppState::effectiveVlessCarrier() const {
  switch (vlessCarrierOverride) {
    case VlessCarrierOverride::forceHttp2:
      return VlessCarrier::http2;
    case VlessCarrierOverride::forceQuic:
      return VlessCarrier::quic;
    case VlessCarrierOverride::followServer:
      break;
  }
  return vlessCarrier;
}

bool AppState::currentDeviceUnlinked() const {
  return unlinkedMarker_.has_value() && unlinkedMarker_ == authToken;
}

void AppState::setCurrentDeviceUnlinked(bool unlinked) {
  if (unlinked) {
    unlinkedMarker_ = authToken;
  } else {
    unlinkedMarker_.reset();
  }
}

void AppState::reset() { *this = AppState(); }

}  // namespace quenvex::app
