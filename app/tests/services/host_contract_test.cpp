// One table of host calls, answered by the fake host the services' tests use
// and by the real host's channels: the fake must answer as the host does.
#include "fake_host.h"
#include "qt_test_support.h"
#include "real_host.h"
#include "services/host_channel.h"

namespace quenvex::app::test {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::test::runTask;

// What a call came to, in a form both hosts can be compared on.
QString outcome(const HostChannel& channel, const QString& method, const EncodableValue& arguments) {
  return runTask([](HostChannel channel, QString method, EncodableValue arguments) -> QCoro::Task<QString> {
    try {
      const EncodableValue value = co_await channel.invokeMethod(method, arguments);
      if (value.isNull()) co_return QStringLiteral("null");
      if (const auto* text = std::get_if<std::string>(&value)) co_return QString::fromStdString(*text);
      if (const auto* flag = std::get_if<bool>(&value)) co_return *flag ? QStringLiteral("true") : QStringLiteral("false");
      if (const auto* map = std::get_if<EncodableMap>(&value)) {
        QStringList entries;
        for (const auto& [key, member] : *map) {
          entries << QString::fromStdString(std::get<std::string>(key)) + u'=' +
                         QString::number(std::get<std::int64_t>(member));
        }
        co_return entries.join(u',');
      }
      co_return QStringLiteral("other value");
    } catch (const PlatformException& error) {
      co_return QStringLiteral("error ") + error.code() + u' ' + error.message();
    } catch (const MissingPluginException&) {
      co_return QStringLiteral("not implemented");
    }
  }(channel, method, arguments));
}

struct Row {
  const char* channel;
  const char* method;
  EncodableValue arguments;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {kVpnChannel, "status", {}},
      {kVpnChannel, "metrics", {}},
      {kVpnChannel, "currentServerGroupIndex", {}},
      // Without a user id the host refuses to start and answers its state.
      {kVpnChannel, "toggle", EncodableMap{{"uuidHex", {}}, {"serverGroups", "[]"}}},
      {kVpnChannel, "httpRequest", EncodableMap{{"path", "/api/v1/x"}}},
      {kVpnChannel, "browserProxyStart", EncodableMap{}},
      {kVpnChannel, "browserProxyStop", {}},
      {kVpnChannel, "Status", {}},
      {kPushChannel, "notificationPermissionStatus", {}},
      {kPushChannel, "disablePushNotifications", {}},
      {kPushChannel, "requestNotificationPermission", {}},
      {kPushChannel, "requestPushToken", {}},
      {kPushChannel, "pushToken", {}},
  };
  return table;
}

TEST(HostContractTest, TheFakeHostAnswersAsTheRealHostDoes) {
  // The real host: no tunnel provider installed, no session bus.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  RealHost host;
  engine::HostMessenger& real = host.messenger();
  engine::test::drainEvents();

  FakeHost fake;
  for (const Row& row : rows()) {
    SCOPED_TRACE(std::string(row.channel) + " " + row.method);
    const QString method = QString::fromLatin1(row.method);
    const QString fromReal = outcome(HostChannel(real, row.channel), method, row.arguments);
    EXPECT_EQ(outcome(HostChannel(fake, row.channel), method, row.arguments).toStdString(), fromReal.toStdString());
  }
}

}  // namespace
}  // namespace quenvex::app::test
