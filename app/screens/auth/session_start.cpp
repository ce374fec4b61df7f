/*
 * Shared final step of the sign-in pages: it stores the session token, awaits the user's cached
 * configuration, then leaves a forced refresh running.
 */
#include "screens/auth/session_start.h"

#include "services/app_state.h"
#include "services/user_dynamic_config_service.h"
#include "ui/detach.h"

namespace quenvex::screens {

QCoro::Task<void> beginSession(QString token, QString logger) {
  app::AppState::instance().authToken = std::move(token);
  auto& config = app::UserDynamicConfigService::instance();
  co_await config.loadCachedForCurrentUser();
  ui::detach(config.refresh(true), std::move(logger));
}

}  // namespace quenvex::screens
