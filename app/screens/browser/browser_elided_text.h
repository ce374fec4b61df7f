#pragma once
// Text of at most a few lines, the last one cut with an ellipsis (tab titles,
// addresses, the load-error banner).
#include <QWidget>

#include "ui/text.h"

namespace quenvex::screens {

class BrowserElidedText : public QWidget {
  Q_OBJECT
 public:
  BrowserElidedText(QString text, ui::TextStyle style, int maxLines, QWidget* parent = nullptr);
  void setText(QString text);
  QString text() const { return text_; }
  // The lines as drawn at the current width.
  QStringList visibleLines() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  ui::TextStyle style_;
  int maxLines_;
};

}  // namespace quenvex::screens
