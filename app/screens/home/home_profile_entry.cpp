#include "screens/home/home_entry_points.h"

namespace quenvex::screens {

// The profile sheet comes with the account sheets.
void openProfileSheet(QWidget* context) { (void)context; }

}  // namespace quenvex::screens
