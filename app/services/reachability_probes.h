#pragma once
// Whether the application can work at all after device verification: does
// the open web answer directly, and does the service's API answer through at
// least one server group. Neither probe fails; a failure is a "no".
#include <chrono>
#include <functional>
#include <memory>

#include <QCoroTask>
#include <QStringList>
#include <QUrl>

namespace quenvex::app {

class DirectHttps;

class ConnectivityService {
 public:
  static constexpr std::chrono::seconds kDirectLimit{8};
  // Answers without authentication; any status will do.
  static constexpr const char* kBackendProbePath = "/api/v1/health";

  struct Config {
    // null: DirectHttps::defaultInstance() at each probe.
    std::shared_ptr<DirectHttps> https;
    // empty: AppSettings::current().directProbeUrl at each probe.
    QUrl directProbeUrl;
    // One JSON text per server group, in the order to try; null: the shared
    // directory's individualGroupJsons (a new random order each call).
    std::function<QStringList()> groupJsons;
  };

  ConnectivityService() = default;
  explicit ConnectivityService(Config config) : config_(std::move(config)) {}

  // A direct GET of the probe page: true for any HTTP answer (a 404 too),
  // false for a failure or no answer within 8 s on the application's clock.
  QCoro::Task<bool> isDirectWebReachable();
  // One GET of the probe path through the host per server group, one group
  // after the other (each retried once on a transport failure): true at the
  // first answer of any status, or any failure other than transport; false
  // when every group failed in transport.
  QCoro::Task<bool> isBackendReachable();

 private:
  Config config_;
};

}  // namespace quenvex::app
