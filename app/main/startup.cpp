/*
 * Runs the start-up steps one after another, each awaited before the next, and offers them two
 * ways: as a task, or run to its end on the caller's thread with any exception turned into text.
 * The directory refresh from the mirrors is handed off and never awaited.
 */
#include "main/startup.h"

#include <exception>

#include <QCoroTask>

#include "main/quenvex_app.h"
#include "services/app_locale_controller.h"
#include "services/server_groups_service.h"
#include "services/tweaks_service.h"
#include "services/vpn_session_notification_service.h"
#include "ui/detach.h"

namespace quenvex::app {
namespace {

// The start-up steps, with a failure's text in place of its exception.
QCoro::Task<std::optional<QString>> tryPrepare(AppLocaleController* localeController) {
  try {
    // A throw from any step skips the steps after it, so the text returned is always the first
    // failure's.
    co_await prepareServices(localeController);
  } catch (const std::exception& error) {
    co_return QString::fromUtf8(error.what());
  } catch (...) {
    co_return QStringLiteral("unknown error");
  }
  co_return std::nullopt;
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
  return QCoro::waitFor(tryPrepare(&localeController));
}

void refreshDirectoryInBackground() {
  ui::detach(ServerGroupsService::instance().refreshFromRemote(), QStringLiteral("ServerGroupsService"));
}

}  // namespace quenvex::app
