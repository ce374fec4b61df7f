#include "screens/home/vpn_session_renew_page.h"

namespace quenvex::screens {

VpnSessionRenewPage::VpnSessionRenewPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("vpn_session_renew_page"));
}

}  // namespace quenvex::screens
