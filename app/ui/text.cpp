#include "ui/text.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include "ui/style.h"

namespace quenvex::ui {

namespace {

constexpr double kUnbounded = 1e6;

// The line box all lines share: the tallest `size × lineHeight` among the
// runs that set one; 0 when none does (each line keeps the font's height).
double lineBoxHeight(const std::vector<TextRun>& runs) {
  double height = 0;
  for (const TextRun& run : runs) {
    if (run.style.lineHeight > 0) height = std::max(height, run.style.size * run.style.lineHeight * textScale());
  }
  return height;
}

struct Laid {
  std::unique_ptr<QTextLayout> layout;
  double height = 0;
  double naturalWidth = 0;
};

}  // namespace

QFont fontOf(const TextStyle& style, double scale) {
  QFont font = textFont(style.size * scale, style.weight, style.letterSpacing * scale);
  if (!style.family.isEmpty()) font.setFamilies({style.family});
  return font;
}

void drawTextIn(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                Qt::LayoutDirection direction, bool wrap) {
  QTextOption option(alignment | Qt::AlignAbsolute);
  option.setTextDirection(direction);
  option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
  if (wrap || !(alignment & Qt::AlignVCenter)) {
    painter.drawText(box, text, option);
    return;
  }
  // One line centred on the font's own ascent and descent: the Arabic face's
  // line box is nearly twice the Latin one's, and centring that box would
  // set Persian text lower than the icon or the Latin text beside it.
  option.setAlignment(alignment & Qt::AlignHorizontal_Mask);
  QTextLayout layout(text, painter.font());
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(box.width());
  layout.endLayout();
  if (!line.isValid()) return;
  const QFontMetricsF metrics(painter.font());
  const double baseline = std::round(box.center().y() + (metrics.ascent() - metrics.descent()) / 2);
  line.setPosition(QPointF(0, -line.ascent()));
  layout.draw(&painter, QPointF(box.left(), baseline));
}

struct Text::Impl {
  std::vector<TextRun> runs;
  TextStyle style;
  bool singleRun = true;
  Qt::Alignment alignment = Qt::AlignLeading;
  std::optional<Qt::LayoutDirection> readingDirection;
  int pressedRun = -1;

  // The layout for the last width asked for (painting and heightForWidth
  // ask for the same width in a row).
  mutable std::optional<std::pair<double, Qt::LayoutDirection>> cachedFor;
  mutable Laid cached;

  QString joined() const {
    QString text;
    for (const TextRun& run : runs) text += run.text;
    return text;
  }

  bool anyTappable() const {
    return std::any_of(runs.begin(), runs.end(), [](const TextRun& run) { return bool(run.onTap); });
  }

  Laid build(double width, Qt::LayoutDirection direction, QTextOption::WrapMode wrap) const {
    Laid laid;
    const TextStyle& first = runs.empty() ? style : runs.front().style;
    // A "\n" in a text breaks the line, as the layout spells a line break.
    const QString text = joined().replace(QLatin1Char('\n'), QChar::LineSeparator);
    laid.layout = std::make_unique<QTextLayout>(text, fontForText(fontOf(first), text));
    QTextOption option;
    option.setWrapMode(wrap);
    option.setTextDirection(readingDirection.value_or(direction));
    option.setAlignment(QStyle::visualAlignment(direction, alignment & Qt::AlignHorizontal_Mask));
    laid.layout->setTextOption(option);

    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    for (const TextRun& run : runs) {
      QTextLayout::FormatRange range;
      range.start = start;
      range.length = static_cast<int>(run.text.size());
      range.format.setFont(fontForText(fontOf(run.style), run.text));
      range.format.setForeground(run.style.color);
      formats.append(range);
      start += range.length;
    }
    laid.layout->setFormats(formats);

    const double box = lineBoxHeight(runs);
    double y = 0;
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
      line.setLineWidth(width);
      const double natural = line.ascent() + line.descent();
      const double height = box > 0 ? box : natural;
      // Leading split evenly above and below the glyphs.
      line.setPosition(QPointF(0, y + (height - natural) / 2));
      y += height;
      laid.naturalWidth = std::max(laid.naturalWidth, line.naturalTextWidth());
    }
    laid.layout->endLayout();
    if (laid.layout->lineCount() == 0) y = box > 0 ? box : QFontMetricsF(fontOf(first)).height();
    laid.height = y;
    return laid;
  }

  const Laid& at(double width, Qt::LayoutDirection direction) const {
    const auto key = std::make_pair(width, direction);
    if (!cachedFor || *cachedFor != key) {
      cached = build(width, direction, QTextOption::WrapAtWordBoundaryOrAnywhere);
      cachedFor = key;
    }
    return cached;
  }

  int runOfCharacter(int index) const {
    int start = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      const int end = start + static_cast<int>(runs[i].text.size());
      if (index >= start && index < end) return static_cast<int>(i);
      start = end;
    }
    return -1;
  }
};

Text::Text(QWidget* parent) : QWidget(parent), impl_(std::make_shared<Impl>()) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(&Environment::instance(), &Environment::changed, this, [this] { relayout(); });
}

Text::Text(QString text, TextStyle style, QWidget* parent) : Text(parent) {
  impl_->style = std::move(style);
  setText(std::move(text));
}

void Text::setText(QString text) {
  impl_->singleRun = true;
  impl_->runs = {TextRun{std::move(text), impl_->style, {}}};
  setMouseTracking(false);
  unsetCursor();
  relayout();
}

void Text::setStyle(TextStyle style) {
  impl_->style = std::move(style);
  if (impl_->singleRun) {
    for (TextRun& run : impl_->runs) run.style = impl_->style;
  }
  relayout();
}

void Text::setRuns(std::vector<TextRun> runs) {
  impl_->singleRun = false;
  impl_->runs = std::move(runs);
  impl_->pressedRun = -1;
  setMouseTracking(impl_->anyTappable());
  unsetCursor();
  relayout();
}

void Text::setAlignment(Qt::Alignment alignment) {
  impl_->alignment = alignment;
  relayout();
}

void Text::setReadingDirection(Qt::LayoutDirection direction) {
  impl_->readingDirection = direction;
  relayout();
}

QString Text::text() const { return impl_->joined(); }

void Text::relayout() {
  impl_->cachedFor.reset();
  updateGeometry();
  update();
}

int Text::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(impl_->at(std::max(1, width), layoutDirection()).height));
}

QSize Text::sizeHint() const {
  const Laid laid = impl_->build(kUnbounded, layoutDirection(), QTextOption::WrapAtWordBoundaryOrAnywhere);
  const int width = static_cast<int>(std::ceil(laid.naturalWidth));
  return {width, static_cast<int>(std::ceil(laid.height))};
}

QSize Text::minimumSizeHint() const {
  // As narrow as the widest word, as tall as the text is then.
  const Laid narrow = impl_->build(1, layoutDirection(), QTextOption::WordWrap);
  const int width = static_cast<int>(std::ceil(narrow.naturalWidth));
  return {width, heightForWidth(width)};
}

int Text::runAt(QPointF point) const {
  const Laid& laid = impl_->at(width(), layoutDirection());
  for (int i = 0; i < laid.layout->lineCount(); ++i) {
    const QTextLine line = laid.layout->lineAt(i);
    const QRectF glyphs = line.naturalTextRect();
    if (point.y() < line.y() || point.y() > line.y() + line.ascent() + line.descent()) continue;
    if (point.x() < glyphs.left() || point.x() > glyphs.right()) return -1;
    const int index = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    return impl_->runOfCharacter(std::min(index, line.textStart() + line.textLength() - 1));
  }
  return -1;
}

void Text::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const Laid& laid = impl_->at(width(), layoutDirection());
  laid.layout->draw(&painter, QPointF(0, 0));

  // Underlines in their own colour, one pixel under each run's glyphs.
  int start = 0;
  for (const TextRun& run : impl_->runs) {
    const int end = start + static_cast<int>(run.text.size());
    if (run.style.underline) {
      const QFontMetricsF metrics(fontOf(run.style));
      for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to) continue;
        const double x1 = line.cursorToX(from);
        const double x2 = line.cursorToX(to);
        const double y = std::round(line.y() + line.ascent() + std::max(1.0, metrics.underlinePos()));
        painter.fillRect(QRectF(std::min(x1, x2), y, std::abs(x2 - x1), 1.0), *run.style.underline);
      }
    }
    start = end;
  }
}

void Text::mousePressEvent(QMouseEvent* event) {
  const int run = runAt(event->position());
  if (event->button() == Qt::LeftButton && run >= 0 && impl_->runs[run].onTap) {
    impl_->pressedRun = run;
    event->accept();
    return;
  }
  impl_->pressedRun = -1;
  event->ignore();
}

void Text::mouseReleaseEvent(QMouseEvent* event) {
  const int pressed = std::exchange(impl_->pressedRun, -1);
  if (pressed < 0 || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  if (runAt(event->position()) != pressed) return;
  // The tap may close the screen that owns this text: run a copy, touch
  // nothing afterwards.
  const std::function<void()> onTap = impl_->runs[pressed].onTap;
  if (onTap) onTap();
}

void Text::mouseMoveEvent(QMouseEvent* event) {
  const int run = runAt(event->position());
  if (run >= 0 && impl_->runs[run].onTap) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

void Text::leaveEvent(QEvent* event) {
  unsetCursor();
  QWidget::leaveEvent(event);
}

void Text::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::FontChange:
      relayout();
      break;
    default:
      break;
  }
  QWidget::changeEvent(event);
}

}  // namespace quenvex::ui
