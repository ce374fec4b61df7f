#pragma once
// Shown when the service refuses a VPN credential because every device slot
// of the account is taken: start over with a new account on this device, or
// free a slot on another device (an explanation only), or just close.
#include <QCoroTask>
#include <QWidget>

namespace quenvex::ui {
class Button;
class Spinner;
class Icon;
}  // namespace quenvex::ui

namespace quenvex::screens {

// Completes when the dialog is closed (or taken away with the whole stack).
QCoro::Task<void> showDeviceLimitDialog(QWidget* context);

class DeviceLimitDialog : public QWidget {
  Q_OBJECT
 public:
  // `context`: where it opens (its texts).
  explicit DeviceLimitDialog(QWidget* context = nullptr);
  bool isBusy() const { return busy_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> createNewAccount();
  void render();

  bool busy_ = false;
  ui::Button* close_;
  ui::Icon* chevron_;
  ui::Spinner* spinner_;
};

}  // namespace quenvex::screens
