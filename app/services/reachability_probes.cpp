#include "services/reachability_probes.h"

#include <coroutine>
#include <optional>

#include "services/app_settings.h"
#include "services/clock.h"
#include "services/direct_https.h"
#include "services/http_client.h"
#include "services/server_groups_service.h"

namespace quenvex::app {
namespace {

// The first of two outcomes, the request's answer or the limit, resumes
// the one waiting; the later one is dropped.
class FirstOutcome {
 public:
  void settle(bool outcome) {
    if (outcome_) return;
    outcome_ = outcome;
    if (const auto waiting = std::exchange(waiting_, {})) waiting.resume();
  }

  auto operator co_await() {
    struct Awaiter {
      FirstOutcome& race;
      bool await_ready() const noexcept { return race.outcome_.has_value(); }
      void await_suspend(std::coroutine_handle<> waiting) noexcept { race.waiting_ = waiting; }
      bool await_resume() const noexcept { return *race.outcome_; }
    };
    return Awaiter{*this};
  }

 private:
  std::optional<bool> outcome_;
  std::coroutine_handle<> waiting_;
};

// Runs on by itself; settles true on any answer, false on a failure.
QCoro::Task<void> fetchProbeInto(std::shared_ptr<FirstOutcome> race, std::shared_ptr<DirectHttps> https, QUrl url,
                            std::chrono::milliseconds limit) {
  bool answered = false;
  try {
    co_await https->get(std::move(url), limit);
    answered = true;
  } catch (const std::exception&) {
  }
  race->settle(answered);
}

}  // namespace

QCoro::Task<bool> ConnectivityService::isDirectWebReachable() {
  const std::shared_ptr<DirectHttps> https = config_.https ? config_.https : DirectHttps::defaultInstance();
  const QUrl url = config_.directProbeUrl.isEmpty() ? AppSettings::current().directProbeUrl : config_.directProbeUrl;
  const auto race = std::make_shared<FirstOutcome>();
  // The client has its own limit; this one holds whatever the client does.
  const auto limit = Clock::current().startTimer(kDirectLimit, [race] { race->settle(false); });
  fetchProbeInto(race, https, url, kDirectLimit);
  co_return co_await *race;
}

QCoro::Task<bool> ConnectivityService::isBackendReachable() {
  const QStringList groups =
      config_.groupJsons ? config_.groupJsons() : ServerGroupsService::instance().individualGroupJsons();
  const QString path = QString::fromLatin1(kBackendProbePath);
  const ApiHeaders noHeaders;
  for (const QString& group : groups) {
    try {
      QCoro::Task<ApiResponse> probe = HTTPClient::shared().get(path, noHeaders, group);
      co_await probe;
      co_return true;
    } catch (const ApiNetworkException&) {
      continue;
    } catch (const std::exception&) {
      // A malformed envelope still came from the service.
      co_return true;
    }
  }
  co_return false;
}

}  // namespace quenvex::app
