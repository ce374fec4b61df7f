#pragma once
// The look shared by the sign-in screens: the page's gradient, the centred
// column at most 560 wide that scrolls when the window is short, the lavender
// card inside it, the error box under a form and the large pill button.
#include <optional>

#include <QColor>
#include <QScrollArea>
#include <QWidget>

#include "ui/buttons.h"
#include "ui/painters.h"
#include "ui/text.h"

class QVBoxLayout;

namespace quenvex::screens {

namespace auth_look {
inline constexpr quint32 kAccent = 0xFF6B63C8;
inline constexpr quint32 kAccentSecond = 0xFF8B83E8;
inline constexpr quint32 kErrorRed = 0xFFCC3333;
QColor accent(double opacity = 1.0);
// A column entry: `child` below `top` pixels of space; hiding the entry
// hides its space too.
QWidget* spaced(int top, QWidget* child);
// The large pill button of the forms (GO!, UPDATE); `shadow` adds the soft
// accent shadow of the sign-in page.
ui::ButtonStyle pillButtonStyle(bool shadow);
// For the pages that stay English in every language: each text of `page`
// reads left to right, wherever a mirrored layout places it.
void readLeftToRight(QWidget* page);
}  // namespace auth_look

// The full page behind the sign-in screens: light blue under a gradient from
// blue-grey (top left) to lavender (bottom right).
class AuthBackground : public QWidget {
  Q_OBJECT
 public:
  explicit AuthBackground(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A scroll view that stays out of sight: no frame, a transparent viewport.
// Its content is as wide as the viewport and as tall as the larger of the
// viewport and the content's height for that width (wrapped texts ask for
// far more height at their minimum width than they ever take).
class AuthScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit AuthScrollArea(QWidget* content, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitContent();
};

// The sign-in card frame: the background, the width cap, a vertical scroll
// view with 24/32 padding and the card, whose column the page fills.
class AuthCardFrame : public AuthBackground {
  Q_OBJECT
 public:
  explicit AuthCardFrame(QWidget* parent = nullptr);

  QVBoxLayout* cardColumn() const { return column_; }
  ui::DecoratedBox* card() const { return card_; }

 private:
  ui::DecoratedBox* card_;
  QVBoxLayout* column_;
};

// The red-tinted box with the message of a failed request; hidden while
// there is none.
class AuthErrorBox : public ui::DecoratedBox {
  Q_OBJECT
 public:
  explicit AuthErrorBox(QWidget* parent = nullptr);
  void setMessage(const std::optional<QString>& message);
  QString message() const;
  void restyle();

 private:
  ui::Text* text_;
};

}  // namespace quenvex::screens
