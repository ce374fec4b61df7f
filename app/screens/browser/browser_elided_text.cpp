/*
 * Lays out the text at a given width with QTextLayout, keeps at most maxLines_ lines and folds
 * everything left into the last one, elided at the right. The fixed height is recomputed from that
 * line count at construction, in setText and on every resize, so it matches the lines paintEvent
 * draws; the width comes from the parent layout alone.
 */
#include "screens/browser/browser_elided_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace quenvex::screens {

BrowserElidedText::BrowserElidedText(QString text, ui::TextStyle style, int maxLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(style), maxLines_(qMax(1, maxLines)) {
  // Ignored horizontally, so the text's own width never widens the layout; Fixed vertically, so
  // the height set by fitHeight holds.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  fitHeight();
}

void BrowserElidedText::setText(QString text) {
  text_ = std::move(text);
  fitHeight();
  update();
}

double BrowserElidedText::lineHeight() const { return QFontMetricsF(ui::fontOf(style_)).lineSpacing(); }

int BrowserElidedText::heightForWidth(int width) const {
  // Even zero lines keep one line's height.
  return qCeil(lineHeight() * qMax<qsizetype>(1, visibleLines(width).size()));
}

void BrowserElidedText::fitHeight() { setFixedHeight(heightForWidth(width())); }

void BrowserElidedText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitHeight();
}

QStringList BrowserElidedText::visibleLines() const { return visibleLines(width()); }

QStringList BrowserElidedText::visibleLines(double width) const {
  const QFont font = ui::fontOf(style_);
  const QFontMetricsF metrics(font);
  QStringList lines;
  QTextLayout layout(text_, font);
  layout.beginLayout();
  int consumed = 0;
  while (lines.size() < maxLines_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // Take maxLines_ 2 on text that wraps to four lines: line one is kept as laid out, then this
    // branch takes everything from consumed on and elides it. With maxLines_ 1 this branch runs at
    // once, with consumed 0.
    if (lines.size() == maxLines_ - 1) {
      lines << metrics.elidedText(text_.mid(consumed).simplified(), Qt::ElideRight, width);
      break;
    }
    lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    consumed = line.textStart() + line.textLength();
  }
  layout.endLayout();
  return lines;
}

QSize BrowserElidedText::sizeHint() const { return {100, heightForWidth(width())}; }
QSize BrowserElidedText::minimumSizeHint() const { return {0, heightForWidth(width())}; }

void BrowserElidedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(ui::fontOf(style_));
  painter.setPen(style_.color);
  const double lineHeight = QFontMetricsF(painter.font()).lineSpacing();
  const QStringList lines = visibleLines();
  // The leading side, resolved here: the right one in a right-to-left layout.
  const Qt::Alignment side = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading) | Qt::AlignAbsolute;
  for (int i = 0; i < lines.size(); ++i) {
    ui::drawTextIn(painter, QRectF(0, i * lineHeight, width(), lineHeight), side | Qt::AlignVCenter,
                   lines[i], textDirection_.value_or(layoutDirection()));
  }
}

}  // namespace quenvex::screens
