#pragma once
// Buttons as the screens draw them: a painted box (fill or gradient, corners,
// border, shadow, padding) around an optional icon and a label, or a spinner
// while loading. A disabled button takes the disabled colours when given.
#include <optional>

#include <QAbstractButton>
#include <QMargins>

#include "ui/focus_ring.h"
#include "ui/painters.h"
#include "ui/text.h"

namespace quenvex::ui {

struct ButtonStyle {
  QColor fill = Qt::transparent;
  std::optional<Gradient> gradient;
  QColor foreground = Qt::white;
  std::optional<QColor> disabledFill;
  std::optional<QColor> disabledForeground;
  TextStyle label;  // its colour is replaced by the foreground
  double iconSize = 18;
  double iconGap = 8;
  double radius = 0;
  std::optional<Border> border;
  std::optional<BoxShadow> shadow;
  QMargins padding{0, 0, 0, 0};
  int height = -1;          // fixed height, or -1 for padding + content
  bool fullWidth = false;   // expands horizontally
  double spinnerSize = 18;
  double spinnerStroke = 2;
};

// A pointing-hand cursor; Space, Return and Enter press it when focused; the
// focus ring follows its corners.
class Button : public QAbstractButton, public FocusArea {
  Q_OBJECT
 public:
  explicit Button(QWidget* parent = nullptr);
  ~Button() override;

  void setButtonStyle(const ButtonStyle& style);
  void setIcon(std::optional<char32_t> codePoint);
  // Shows a spinner in place of the icon (or of the whole content when there
  // is no icon); clicks are ignored meanwhile. Does not disable the button.
  void setLoading(bool loading);
  bool isLoading() const { return loading_; }

  const ButtonStyle& buttonStyle() const { return style_; }
  QWidget* spinner() const { return spinner_; }  // while loading

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QRectF focusArea() const override { return rect(); }
  double focusRadius() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  QColor currentForeground() const;
  QFont labelFont() const;
  QRectF iconBox() const;
  void placeSpinner();

  ButtonStyle style_;
  std::optional<char32_t> icon_;
  bool loading_ = false;
  QWidget* spinner_ = nullptr;
  QPointer<ShadowUnderlay> underlay_;
};

}  // namespace quenvex::ui
