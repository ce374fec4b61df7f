#pragma once
// The AI server's own certificate authority, shipped as an asset: the only
// root the chat connection and the gateway requests trust.
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

namespace quenvex::app {

inline constexpr const char* kAiCaAssetName = "quenvex-ai-ca.crt";

// The asset's bytes; std::runtime_error when it cannot be read.
QByteArray readAiCaAsset();
// TLS settings that trust exactly the PEM certificate in `pem` (no system
// roots); std::runtime_error when it holds no certificate.
QSslConfiguration aiCaTrustConfiguration(const QByteArray& pem);

}  // namespace quenvex::app
