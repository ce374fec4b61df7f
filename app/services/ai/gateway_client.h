#pragma once
// Requests to the user's AI server itself, on its HTTPS gateway at port
// 18800, authenticated with the gateway admin token of the status record.
// The gateway's certificate is issued by the AI CA, the only root trusted.
#include <functional>

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace quenvex::app {

inline constexpr int kGatewayPort = 18800;

// (url, token, JSON body) -> the answer's HTTP status.
using DropletPost = std::function<QCoro::Task<int>(QString url, QString token, QJsonObject body)>;

// One client per call, closed before it returns; the answer's body is read
// and dropped. Any HTTP status is returned; a missing asset, a connection or
// TLS failure (an untrusted certificate too) raises std::runtime_error.
QCoro::Task<int> defaultDropletPost(QString url, QString token, QJsonObject body);

// "https://<address>:18800<path>".
QString gatewayUrl(const QString& publicIpv4, const QString& path);

// The CA asset's bytes, read once per process (a failed read is retried).
QByteArray loadAiCaCert();
// Forgets them, so the next call reads the asset again (tests).
void forgetAiCaCert();

}  // namespace quenvex::app
