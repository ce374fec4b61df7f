#include "services/host_channel.h"

#include <QMetaObject>
#include <QCoreApplication>

#include "engine/method_channel.h"

namespace quenvex::app {
namespace {

// Stands in for a host that is not there: every call is answered, later and
// on the main thread, as not implemented.
class AbsentHost final : public engine::BinaryMessenger {
 public:
  void send(const std::string&, engine::Bytes, engine::BinaryReplyCallback onReply) override {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [onReply = std::move(onReply)] { onReply({}); }, Qt::QueuedConnection);
  }
};

engine::BinaryMessenger* installedMessenger = nullptr;

engine::BinaryMessenger& messenger() {
  static AbsentHost absent;
  return installedMessenger ? *installedMessenger : absent;
}

}  // namespace

PlatformException::PlatformException(QString code, QString message, engine::EncodableValue details)
    : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)),
      what_(toString().toStdString()) {}

QString PlatformException::toString() const { return QStringLiteral("PlatformException(%1, %2)").arg(code_, message_); }

MissingPluginException::MissingPluginException(QString method, QString channel)
    : method_(std::move(method)),
      what_(QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
                .arg(method_, channel)
                .toStdString()) {}

QString MissingPluginException::toString() const { return QString::fromStdString(what_); }

QCoro::Task<engine::EncodableValue> HostChannel::invokeMethod(QString method, engine::EncodableValue arguments) const {
  const engine::MethodChannel channel(*messenger_, name_);
  const QString channelName = QString::fromStdString(name_);
  engine::MethodResponse response = co_await channel.invokeMethod(method.toStdString(), std::move(arguments));
  if (auto* success = std::get_if<engine::MethodSuccess>(&response)) co_return std::move(success->value);
  if (auto* error = std::get_if<engine::MethodError>(&response)) {
    throw PlatformException(QString::fromStdString(error->code),
                            QString::fromStdString(error->message.value_or(std::string())),
                            std::move(error->details));
  }
  throw MissingPluginException(method, channelName);
}

void HostChannels::install(engine::BinaryMessenger* messenger) { installedMessenger = messenger; }

HostChannel HostChannels::vpn() { return HostChannel(messenger(), kVpnChannel); }

HostChannel HostChannels::push() { return HostChannel(messenger(), kPushChannel); }

}  // namespace quenvex::app
