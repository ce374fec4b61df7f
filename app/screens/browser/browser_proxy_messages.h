#pragma once
// The page-level message for a failure of the browser proxy's start or
// resume recovery.
#include <exception>

#include <QString>

namespace quenvex {
class AppLocalizations;
}

namespace quenvex::screens {

QString browserProxyErrorMessage(const std::exception_ptr& failure, const AppLocalizations& texts);
// A VPN credential refusal's code turned into its message.
QString browserCredentialErrorMessage(const QString& code, const AppLocalizations& texts);

}  // namespace quenvex::screens
