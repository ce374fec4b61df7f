#pragma once
// The top of the home screen: "Welcome back" and "Hi, <name>!", and the round
// buttons: the referral gift, the in-app browser and the profile. Below 430
// wide the buttons move under the greeting, the gift alone at the far end.
#include <functional>

#include <QWidget>

namespace quenvex::screens {

class HeaderCircleButton;
class ReferralGiftButton;

class HomeHeader : public QWidget {
  Q_OBJECT
 public:
  explicit HomeHeader(QWidget* parent = nullptr);

  // Whether the in-app browser can run (false until known): a supported
  // browser's button is bright and taps; otherwise dimmed with a hint.
  void setBrowserSupported(bool supported);
  bool browserSupported() const { return browserSupported_; }
  void setOnOpenReferral(std::function<void()> action) { openReferral_ = std::move(action); }
  void setOnOpenBrowser(std::function<void()> action) { openBrowser_ = std::move(action); }

  bool isCompact() const { return width() < 430; }
  QString greeting() const;  // "Hi, <name>!"

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  void place();

  class Greeting;
  Greeting* greeting_;
  ReferralGiftButton* gift_;
  HeaderCircleButton* browser_;
  HeaderCircleButton* profile_;
  bool browserSupported_ = false;
  std::function<void()> openReferral_;
  std::function<void()> openBrowser_;
};

// A white translucent circle of 44 with a glyph.
class HeaderCircleButton : public QWidget {
  Q_OBJECT
 public:
  HeaderCircleButton(char32_t glyph, QWidget* parent = nullptr);
  void setIconOpacity(double opacity);
  void setEnabledTaps(bool enabled);
  double iconOpacity() const { return opacity_; }

  QSize sizeHint() const override { return QSize(44, 44); }

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A tap's action, from the pointer or the keys.
  void activate();

  char32_t glyph_;
  double opacity_ = 1;
  bool taps_ = true;
  bool pressed_ = false;
};

}  // namespace quenvex::screens
