#include "screens/browser/browser_proxy_messages.h"

#include "l10n/app_localizations.h"
#include "services/browser_proxy_exception.h"
#include "services/vpn_credential_service.h"

namespace quenvex::screens {

QString browserCredentialErrorMessage(const QString& code, const AppLocalizations& texts) {
  if (code == QLatin1String("device_limit_exceeded")) return texts.browserDeviceLimit();
  if (code == QLatin1String("state_not_initialized")) return texts.browserUnlockAgain();
  if (code == QLatin1String("invalid_auth")) return texts.browserSignInAgain();
  if (code == QLatin1String("network_connection_issue")) return texts.lockServerUnreachable();
  return texts.browserProxyFailed();
}

QString browserProxyErrorMessage(const std::exception_ptr& failure, const AppLocalizations& texts) {
  try {
    std::rethrow_exception(failure);
  } catch (const app::VpnCredentialException& error) {
    return browserCredentialErrorMessage(error.code(), texts);
  } catch (const app::BrowserProxyException& error) {
    if (error.code() == QLatin1String(app::BrowserProxyException::kUnsupported)) return texts.browserProxyUnsupported();
    return texts.browserProxyFailed();
  } catch (...) {
    return texts.browserProxyFailed();
  }
}

}  // namespace quenvex::screens
