#include "screens/start/lock_screen.h"

namespace quenvex::screens {

LockScreen::LockScreen(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("lock_screen")); }

}  // namespace quenvex::screens
