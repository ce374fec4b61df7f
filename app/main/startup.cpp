#include "main/startup.h"

#include <exception>

#include <QEventLoop>

#include "main/quenvex_app.h"
#include "services/app_locale_controller.h"
#include "services/server_groups_service.h"
#include "services/tweaks_service.h"
#include "services/vpn_session_notification_service.h"
#include "ui/detach.h"

namespace quenvex::app {
namespace {

struct Outcome {
  bool done = false;
  std::optional<QString> failure;
};

QCoro::Task<void> prepareAndReport(AppLocaleController* localeController, Outcome* outcome, QEventLoop* loop) {
  try {
    co_await prepareServices(localeController);
  } catch (const std::exception& error) {
    outcome->failure = QString::fromUtf8(error.what());
  } catch (...) {
    outcome->failure = QStringLiteral("unknown error");
  }
  outcome->done = true;
  loop->quit();
}

}  // namespace

QCoro::Task<void> prepareServices(AppLocaleController* localeController) {
  co_await ServerGroupsService::instance().init();
  co_await TweaksService::loadDevFlags();
  auto& notifications = VpnSessionNotificationService::instance();
  co_await notifications.init(&routeNotificationTap);
  co_await localeController->load();
}

std::optional<QString> prepareServicesBlocking(AppLocaleController& localeController) {
  QEventLoop loop;
  Outcome outcome;
  prepareAndReport(&localeController, &outcome, &loop);
  // Steps that finish without waiting leave nothing for the loop to do.
  if (!outcome.done) loop.exec();
  return outcome.failure;
}

void refreshDirectoryInBackground() {
  ui::detach(ServerGroupsService::instance().refreshFromRemote(), QStringLiteral("ServerGroupsService"));
}

}  // namespace quenvex::app
