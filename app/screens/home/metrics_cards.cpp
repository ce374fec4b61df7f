/*
 * Paints the Metrics tab's white rounded cards, a speed card and a latency card, drawing all their
 * text, badges and charts by hand in paintEvent. Setters store new texts or samples and repaint
 * only when something differs. heightForWidth adds up the same font line heights and margins that
 * paintEvent lays out, so a layout reserves exactly the painted height. Texts go through cardText,
 * which mirrors boxes and alignment for right-to-left, while paintSampleCurve always draws its
 * charts left to right.
 */
#include "screens/home/metrics_cards.h"

#include <cmath>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

#include "screens/home/home_look.h"
#include "ui/icons.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr quint32 kLatencyBlue = 0xFF4A90E2;
constexpr quint32 kChartLabel = 0xFFBBBBBB;
constexpr double kSparklineHeight = 56;
constexpr double kLatencyChartHeight = 110;
constexpr double kLatencyLabelColumn = 32;  // with 6 of space: the 38 the time labels are indented

QFont cardValueFont() { return ui::textFont(20, 700); }
QFont cardUnitFont() { return ui::textFont(11, 500); }
QFont cardTitleFont() { return ui::textFont(13, 600); }
QFont cardSubtitleFont() { return ui::textFont(11, 400); }
QFont latencyTitleFont() { return ui::textFont(16, 600); }
QFont latencyFigureFont() { return ui::textFont(18, 700); }
QFont chartLabelFont() { return ui::textFont(10, 400); }
// Gives the height of one text line in a font; the cards' heights are sums of these.
double lineOf(const QFont& font) { return QFontMetricsF(font).height(); }

void decorateCard(ui::DecoratedBox* card) {
  card->setFill(Qt::white);
  card->setCorners(ui::Corners::all(16));
  card->setShadow(ui::BoxShadow{ui::withOpacity(Qt::black, 0.07), QPointF(0, 4), 12, 0});
}

// Text in `box` (left-to-right coordinates), mirrored with the widget.
void cardText(QPainter& painter, const QWidget* widget, QRectF box, const QFont& font, QColor color,
              const QString& text, Qt::Alignment alignment) {
  // Example: in a 200-wide card, a box from 14 to 64 moves to 136..186, and left alignment becomes
  // right.
  if (widget->layoutDirection() == Qt::RightToLeft) {
    box.moveLeft(widget->width() - box.right());
    if (alignment & Qt::AlignLeft) {
      alignment = (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
    } else if (alignment & Qt::AlignRight) {
      alignment = (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
    }
  }
  painter.setFont(ui::fontForText(font, text));
  painter.setPen(color);
  // AlignAbsolute stops the already flipped alignment from being mirrored again by the layout
  // direction.
  ui::drawTextIn(painter, box, alignment | Qt::AlignAbsolute, text, widget->layoutDirection());
}

QPainterPath sampleCurvePath(const QRectF& box, const std::vector<double>& samples) {
  const auto n = samples.size();
  auto point = [&](std::size_t k) {
    // Samples sit on n-1 equal horizontal steps, with 1 at the box's top and 0 at its bottom. n
    // below 2 would break the division, so paintSampleCurve checks first.
    return QPointF(box.left() + k * box.width() / (n - 1), box.top() + box.height() - samples[k] * box.height());
  };
  QPainterPath path(point(0));
  for (std::size_t k = 1; k < n; ++k) {
    const QPointF a = point(k - 1);
    const QPointF b = point(k);
    const double midX = (a.x() + b.x()) / 2;
    // Both control points sit at the horizontal midpoint, at the two samples' heights. The line
    // therefore leaves and meets each sample level and stays between their heights.
    path.cubicTo(QPointF(midX, a.y()), QPointF(midX, b.y()), b);
  }
  return path;
}

}  // namespace

void paintSampleCurve(QPainter& painter, const QRectF& box, const std::vector<double>& samples, QColor color,
                      double topAlpha, double lineWidth) {
  if (samples.size() < 2) return;
  const QPainterPath curve = sampleCurvePath(box, samples);
  // The fill goes up from the bottom-left corner to the first sample, along the curve, down to the
  // bottom-right corner, and closes along the box's bottom.
  QPainterPath fill(box.bottomLeft());
  fill.lineTo(curve.elementAt(0));
  fill.connectPath(curve);
  fill.lineTo(box.bottomRight());
  fill.closeSubpath();
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0, ui::withOpacity(color, topAlpha));
  gradient.setColorAt(1, ui::withOpacity(color, 0.02));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawPath(fill);
  QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);
}

SpeedCard::SpeedCard(QColor color, char32_t icon, QWidget* parent) : ui::DecoratedBox(parent), color_(color), icon_(icon) {
  decorateCard(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SpeedCard::setTexts(QString title, QString value, QString unit, QString subtitle) {
  // Equal texts return early, so repeating the same figures causes no repaint.
  if (title_ == title && value_ == value && unit_ == unit && subtitle_ == subtitle) return;
  title_ = std::move(title);
  value_ = std::move(value);
  unit_ = std::move(unit);
  subtitle_ = std::move(subtitle);
  // The figures are painted: assistive tools read them from here.
  setAccessibleName(title_);
  setAccessibleDescription(value_ + QLatin1Char(' ') + unit_);
  update();
}

void SpeedCard::setSamples(std::vector<double> samples) {
  if (samples_ == samples) return;
  samples_ = std::move(samples);
  update();
}

int SpeedCard::heightForWidth(int) const {
  // The value line and unit line are stacked, but the row is never shorter than the 30-pixel badge
  // beside it.
  const double row = std::max(lineOf(cardValueFont()) + lineOf(cardUnitFont()), 30.0);
  // This is the same stack as paintEvent: a 14 margin, the row, 12, the 56-pixel sparkline, 10,
  // the title line, 2, the subtitle line and a 14 margin.
  return static_cast<int>(std::ceil(14 + row + 12 + kSparklineHeight + 10 + lineOf(cardTitleFont()) + 2 +
                                    lineOf(cardSubtitleFont()) + 14));
}

QSize SpeedCard::sizeHint() const { return QSize(160, heightForWidth(160)); }

void SpeedCard::paintEvent(QPaintEvent* event) {
  ui::DecoratedBox::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF inner = QRectF(rect()).adjusted(14, 14, -14, -14);
  const double valueLine = lineOf(cardValueFont());
  const double unitLine = lineOf(cardUnitFont());
  const double row = std::max(valueLine + unitLine, 30.0);
  // Subtracting 36 leaves room for the 30-pixel badge plus 6 pixels of space on the right.
  const QRectF textBox(inner.left(), inner.top(), inner.width() - 36, valueLine);
  cardText(painter, this, textBox, cardValueFont(), ui::argb(home_look::title), value_, Qt::AlignLeft | Qt::AlignVCenter);
  // The unit box is the value box moved down one value line, with its height changed to one unit
  // line.
  cardText(painter, this, textBox.translated(0, valueLine).adjusted(0, 0, 0, unitLine - valueLine), cardUnitFont(),
           ui::argb(home_look::grey), unit_, Qt::AlignLeft | Qt::AlignVCenter);
  QRectF badge(inner.right() - 30, inner.top(), 30, 30);
  // The badge is painted, not laid out, so it is mirrored here by hand; cardText mirrors only
  // texts.
  if (layoutDirection() == Qt::RightToLeft) badge.moveLeft(width() - badge.right());
  painter.setPen(Qt::NoPen);
  painter.setBrush(ui::withOpacity(color_, 0.12));
  painter.drawEllipse(badge);
  ui::paintIcon(painter, badge, icon_, 15, color_);

  const QRectF chart(inner.left(), inner.top() + row + 12, inner.width(), kSparklineHeight);
  paintSampleCurve(painter, chart, samples_, color_, 0.28, 2.0);
  const double titleTop = chart.bottom() + 10;
  cardText(painter, this, QRectF(inner.left(), titleTop, inner.width(), lineOf(cardTitleFont())), cardTitleFont(),
           ui::argb(home_look::title), title_, Qt::AlignLeft | Qt::AlignVCenter);
  cardText(painter, this,
           QRectF(inner.left(), titleTop + lineOf(cardTitleFont()) + 2, inner.width(), lineOf(cardSubtitleFont())),
           cardSubtitleFont(), ui::argb(home_look::grey), subtitle_, Qt::AlignLeft | Qt::AlignVCenter);
}

LatencyCard::LatencyCard(QWidget* parent) : ui::DecoratedBox(parent) {
  decorateCard(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LatencyCard::setTexts(QString title, QString average) {
  if (title_ == title && average_ == average) return;
  title_ = std::move(title);
  average_ = std::move(average);
  update();
}

void LatencyCard::setData(qint64 latencyMs, std::vector<double> samples) {
  // Samples are compared by value, so an unchanged reading repaints nothing.
  if (latencyMs_ == latencyMs && samples_ == samples) return;
  latencyMs_ = latencyMs;
  samples_ = std::move(samples);
  update();
}

int LatencyCard::heightForWidth(int) const {
  const double row = std::max(lineOf(latencyTitleFont()), lineOf(latencyFigureFont()));
  return static_cast<int>(std::ceil(14 + row + 4 + lineOf(cardSubtitleFont()) + 12 + kLatencyChartHeight + 4 +
                                    lineOf(chartLabelFont()) + 10));
}

QSize LatencyCard::sizeHint() const { return QSize(320, heightForWidth(320)); }

void LatencyCard::paintEvent(QPaintEvent* event) {
  ui::DecoratedBox::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The margins are 16 at the sides, 14 at the top and 10 at the bottom, matching the first and
  // last terms of heightForWidth.
  const QRectF inner = QRectF(rect()).adjusted(16, 14, -16, -10);
  const double row = std::max(lineOf(latencyTitleFont()), lineOf(latencyFigureFont()));
  const QRectF rowBox(inner.left(), inner.top(), inner.width(), row);
  cardText(painter, this, rowBox, latencyTitleFont(), ui::argb(home_look::title), title_, Qt::AlignLeft | Qt::AlignVCenter);
  // The title and the figure share one row box, one aligned left and one right, so a long title
  // can run under the figure.
  cardText(painter, this, rowBox, latencyFigureFont(), ui::argb(kLatencyBlue), QString::number(latencyMs_) + QStringLiteral("ms"),
           Qt::AlignRight | Qt::AlignVCenter);
  const double averageTop = rowBox.bottom() + 4;
  cardText(painter, this, QRectF(inner.left(), averageTop, inner.width(), lineOf(cardSubtitleFont())), cardSubtitleFont(),
           ui::argb(home_look::grey), average_, Qt::AlignLeft | Qt::AlignVCenter);

  // The chart and its fixed labels keep their places in either direction.
  const QRectF area(inner.left(), averageTop + lineOf(cardSubtitleFont()) + 12, inner.width(), kLatencyChartHeight);
  const double label = lineOf(chartLabelFont());
  painter.setFont(chartLabelFont());
  painter.setPen(ui::argb(kChartLabel));
  const QString scale[] = {QStringLiteral("60ms"), QStringLiteral("40ms"), QStringLiteral("20ms"), QStringLiteral("0")};
  for (int i = 0; i < 4; ++i) {
    // The first label starts at the area's top and the last ends at its bottom. With a 14-pixel
    // label line in a 110 area, the tops are 0, 32, 64 and 96.
    const double top = area.top() + i * (area.height() - label) / 3;
    // The direction is fixed to left-to-right, so the labels stay on the chart's left in either
    // text direction.
    ui::drawTextIn(painter, QRectF(area.left(), top, kLatencyLabelColumn, label), Qt::AlignRight | Qt::AlignVCenter,
                   scale[i], Qt::LeftToRight);
  }
  const QRectF chart(area.left() + kLatencyLabelColumn + 6, area.top(), area.width() - kLatencyLabelColumn - 6,
                     area.height());
  // Gridlines are drawn only when there is a curve to go with them.
  if (samples_.size() >= 2) {
    painter.setPen(QPen(ui::argb(0xFFF5F5F5), 1.0));
    for (int i = 0; i <= 3; ++i) {
      // i = 0 is the chart's bottom edge and i = 3 its top.
      const double y = chart.top() + chart.height() - (i / 3.0) * chart.height();
      painter.drawLine(QPointF(chart.left(), y), QPointF(chart.right(), y));
    }
  }
  paintSampleCurve(painter, chart, samples_, ui::argb(kLatencyBlue), 0.22, 2.5);

  const QRectF times(chart.left(), area.bottom() + 4, chart.width(), label);
  painter.setFont(chartLabelFont());
  painter.setPen(ui::argb(kChartLabel));
  const QString marks[] = {QStringLiteral("0"), QStringLiteral("30s"), QStringLiteral("1m"), QStringLiteral("1:30"),
                           QStringLiteral("2m")};
  const QFontMetricsF metrics(chartLabelFont());
  double used = 0;
  for (const QString& mark : marks) used += metrics.horizontalAdvance(mark);
  // Five marks leave four gaps. A 250-wide row holding 90 pixels of text gets gaps of 40, so the
  // last mark ends at the right edge.
  const double between = std::max(0.0, (times.width() - used) / 4);
  double x = times.left();
  for (const QString& mark : marks) {
    const double w = metrics.horizontalAdvance(mark);
    ui::drawTextIn(painter, QRectF(x, times.top(), w + 1, label), Qt::AlignLeft | Qt::AlignVCenter, mark, Qt::LeftToRight);
    x += w + between;
  }
}

}  // namespace quenvex::screens
