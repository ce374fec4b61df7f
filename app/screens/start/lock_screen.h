#pragma once
// Device verification: obtains or checks the device secret, restores the
// session and moves on to the home page or the sign-in page.
#include <QWidget>

namespace quenvex::screens {

class LockScreen : public QWidget {
  Q_OBJECT
 public:
  explicit LockScreen(QWidget* parent = nullptr);
};

}  // namespace quenvex::screens
