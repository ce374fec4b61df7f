#include "screens/browser/browser_elided_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace quenvex::screens {

BrowserElidedText::BrowserElidedText(QString text, ui::TextStyle style, int maxLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(style), maxLines_(qMax(1, maxLines)) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setFixedHeight(qCeil(QFontMetricsF(ui::fontOf(style_)).lineSpacing() * maxLines_));
}

void BrowserElidedText::setText(QString text) {
  text_ = std::move(text);
  update();
}

QStringList BrowserElidedText::visibleLines() const {
  const QFont font = ui::fontOf(style_);
  const QFontMetricsF metrics(font);
  QStringList lines;
  QTextLayout layout(text_, font);
  layout.beginLayout();
  int consumed = 0;
  while (lines.size() < maxLines_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width());
    if (lines.size() == maxLines_ - 1) {
      lines << metrics.elidedText(text_.mid(consumed).simplified(), Qt::ElideRight, width());
      break;
    }
    lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    consumed = line.textStart() + line.textLength();
  }
  layout.endLayout();
  return lines;
}

QSize BrowserElidedText::sizeHint() const { return {100, height()}; }
QSize BrowserElidedText::minimumSizeHint() const { return {0, height()}; }

void BrowserElidedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(ui::fontOf(style_));
  painter.setPen(style_.color);
  const double lineHeight = QFontMetricsF(painter.font()).lineSpacing();
  const QStringList lines = visibleLines();
  for (int i = 0; i < lines.size(); ++i) {
    ui::drawTextIn(painter, QRectF(0, i * lineHeight, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   lines[i], layoutDirection());
  }
}

}  // namespace quenvex::screens
