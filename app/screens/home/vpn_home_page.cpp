#include "screens/home/vpn_home_page.h"

namespace quenvex::screens {

VpnHomePage::VpnHomePage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("vpn_home_page")); }

}  // namespace quenvex::screens
