#pragma once
// The no-connection page: says the network cannot be reached and offers one
// Retry, which runs the owner's action. Not a route of its own: device
// verification shows it as its whole content and drops it when done.
#include <functional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace quenvex::ui {
class Button;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class BadConnectionPage : public QWidget {
  Q_OBJECT
 public:
  using RetryAction = std::function<QCoro::Task<void>()>;

  explicit BadConnectionPage(RetryAction onRetry, QWidget* parent = nullptr);

  bool isRetrying() const { return retrying_; }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The button's handler: runs the action once; a second press meanwhile is
  // ignored. A failure of the action is logged here, never passed on.
  QCoro::Task<void> retry();
  void render();
  void retranslate();

  RetryAction onRetry_;
  bool retrying_ = false;
  ui::Text* title_ = nullptr;
  ui::Text* message_ = nullptr;
  ui::Button* button_ = nullptr;
};

}  // namespace quenvex::screens
