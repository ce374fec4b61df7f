#include "screens/account/profile_sheet.h"
#include "screens/home/home_entry_points.h"
#include "ui/detach.h"
#include "ui/overlays.h"

namespace quenvex::screens {

// The account hub over the home screen; nothing waits for it to close.
void openProfileSheet(QWidget* context) {
  ui::detach(ui::showSheet(context, new ProfileSheet), QStringLiteral("VpnHomePage"));
}

}  // namespace quenvex::screens
