#pragma once
// The first screen: asks IntroService once whether the introduction is due
// for this version, shows a dark box while the answer is pending, then the
// introduction or device verification in its place (nothing is pushed).
#include <memory>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace quenvex::app {
class IntroService;
}

namespace quenvex::screens {

// Widget key "startup_gate"; its content is "intro_page" or "lock_screen".
class StartupGate : public QWidget {
  Q_OBJECT
 public:
  explicit StartupGate(QWidget* parent = nullptr);

  // The page shown, or null while the answer is pending.
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> decide();
  void setContent(QWidget* content);

  std::shared_ptr<app::IntroService> introService_;
  QPointer<QWidget> content_;
};

}  // namespace quenvex::screens
