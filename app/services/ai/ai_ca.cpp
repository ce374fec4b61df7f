/*
 * Loads the shipped CA certificate file and turns it into TLS settings that trust only that root.
 */
#include "services/ai/ai_ca.h"

#include <stdexcept>

#include <QFile>
#include <QSslCertificate>

#include "services/app_settings.h"

namespace quenvex::app {

QByteArray readAiCaAsset() {
  const QString path = AppSettings::current().assetPath(QString::fromLatin1(kAiCaAssetName));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // The message names both the path and Qt's reason, such as a missing file.
    throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
  }
  return file.readAll();
}

QSslConfiguration aiCaTrustConfiguration(const QByteArray& pem) {
  const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
  if (certificates.isEmpty() || certificates.first().isNull()) {
    throw std::runtime_error("the AI CA asset holds no PEM certificate");
  }
  // Starts from the default configuration so its other TLS settings are kept.
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Replacing the roots also stops Qt loading system roots on demand.
  configuration.setCaCertificates({certificates.first()});
  // With peer verification required, a server chain that does not lead to this root fails the
  // handshake.
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return configuration;
}

}  // namespace quenvex::app
