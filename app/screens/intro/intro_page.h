#pragma once
// The four-slide introduction shown once per application version before
// device verification. Skip (or the main button on the last slide) marks it
// seen for the running version and replaces the route with LockScreen.
#include <array>
#include <memory>

#include <QCoroTask>
#include <QWidget>

namespace quenvex::app {
class IntroService;
}

namespace quenvex::ui {
class Animation;
class Button;
}  // namespace quenvex::ui

namespace quenvex::screens {

namespace intro {
class IntroDots;
class IntroPager;
class IntroSlideView;
}  // namespace intro

// Widget keys: "intro_page", "intro_skip", "intro_main_button", "intro_pager",
// "intro_dots", "intro_slide_<0..3>"; animations "intro_illustration_clock"
// (8 s, repeating; stopped at 0 under reduced motion) and "intro_skip_fade"
// (Skip's opacity).
class IntroPage : public QWidget {
  Q_OBJECT
 public:
  explicit IntroPage(std::shared_ptr<app::IntroService> introService, QWidget* parent = nullptr);

  // The slide in view, 0..3.
  int page() const { return page_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildColumn();
  void connectActions();
  void retranslate();
  void render();
  void followMotionSetting();
  void onPageChanged(int page);
  void next();
  QCoro::Task<void> finish();

  std::shared_ptr<app::IntroService> introService_;
  ui::Animation* clock_;
  ui::Animation* skipFade_;
  ui::Button* skip_;
  intro::IntroPager* pager_;
  std::array<intro::IntroSlideView*, 4> slides_{};
  intro::IntroDots* dots_;
  ui::Button* mainButton_;
  int page_ = 0;
};

}  // namespace quenvex::screens
