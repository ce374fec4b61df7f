#pragma once
// Text of at most a few lines, the last one cut with an ellipsis (tab titles,
// addresses, the load-error banner). As tall as the lines it shows, and set
// from the leading side of its layout direction.
#include <optional>

#include <QWidget>

#include "ui/text.h"

namespace quenvex::screens {

class BrowserElidedText : public QWidget {
  Q_OBJECT
 public:
  BrowserElidedText(QString text, ui::TextStyle style, int maxLines, QWidget* parent = nullptr);
  void setText(QString text);
  // Reads the text in `direction` (an address reads left to right), while
  // the side it is set from still follows the layout.
  void setTextDirection(Qt::LayoutDirection direction) { textDirection_ = direction; }
  QString text() const { return text_; }
  // The lines as drawn at the current width, or at `width`.
  QStringList visibleLines() const;
  QStringList visibleLines(double width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString text_;
  ui::TextStyle style_;
  int maxLines_;
  std::optional<Qt::LayoutDirection> textDirection_;

  double lineHeight() const;
  void fitHeight();
};

}  // namespace quenvex::screens
