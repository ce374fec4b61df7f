#include "ui/text.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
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

Qt::LayoutDirection readingDirectionOf(QStringView text, Qt::LayoutDirection layout) {
  const Qt::LayoutDirection own = layout == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
  bool against = false;  // a letter reads the other way
  int isolates = 0;
  for (const uint c : text.toUcs4()) {
    const QChar::Direction kind = QChar::direction(c);
    if (kind == QChar::DirLRI || kind == QChar::DirRLI || kind == QChar::DirFSI) {
      ++isolates;
    } else if (kind == QChar::DirPDI) {
      isolates = std::max(0, isolates - 1);
    } else if (isolates == 0 && (kind == QChar::DirL || kind == QChar::DirR || kind == QChar::DirAL)) {
      const Qt::LayoutDirection letter = kind == QChar::DirL ? Qt::LeftToRight : Qt::RightToLeft;
      if (letter == own) return own;
      against = true;
    }
  }
  if (!against) return own;
  return own == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
}

void drawTextIn(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                Qt::LayoutDirection direction, bool wrap) {
  // Leading and trailing (Qt::AlignLeft and Qt::AlignRight without
  // Qt::AlignAbsolute) are sides of the widget's direction: resolved here, as
  // the option taken absolute would keep them left and right.
  const Qt::Alignment visual = QStyle::visualAlignment(direction, alignment);
  QTextOption option(visual);
  option.setTextDirection(readingDirectionOf(text, direction));
  option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
  if (wrap || !(alignment & Qt::AlignVCenter)) {
    painter.drawText(box, text, option);
    return;
  }
  // One line centred on the font's own ascent and descent: the Arabic face's
  // line box is nearly twice the Latin one's, and centring that box would
  // set Persian text lower than the icon or the Latin text beside it.
  option.setAlignment(visual & Qt::AlignHorizontal_Mask);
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
  int maxLines = 0;  // 0: no limit
  mutable std::optional<QSize> minimumSize;
  int pressedRun = -1;
  int focusedLink = -1;  // index into links()

  // The layout for the last width asked for (painting and heightForWidth
  // ask for the same width in a row).
  mutable std::optional<std::pair<double, Qt::LayoutDirection>> cachedFor;
  mutable Laid cached;

  QString joined() const {
    QString text;
    for (const TextRun& run : runs) text += run.text;
    return text;
  }

  // The links: runs [first, last] that are tappable, one after another.
  std::vector<std::pair<int, int>> links() const {
    std::vector<std::pair<int, int>> found;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
      if (!runs[static_cast<size_t>(i)].onTap) continue;
      if (!found.empty() && found.back().second == i - 1) {
        found.back().second = i;
      } else {
        found.emplace_back(i, i);
      }
    }
    return found;
  }

  bool anyTappable() const {
    return std::any_of(runs.begin(), runs.end(), [](const TextRun& run) { return bool(run.onTap); });
  }

  const TextStyle& styleAt(int index) const {
    const int run = runOfCharacter(index);
    if (run >= 0) return runs[static_cast<size_t>(run)].style;
    return runs.empty() ? style : runs.back().style;
  }

  // Lays `text` out at `width`, reading in `reading`, creating at most
  // `lineLimit` lines (0: all).
  Laid layOut(const QString& text, double width, Qt::LayoutDirection direction, Qt::LayoutDirection reading,
              QTextOption::WrapMode wrap, int lineLimit) const {
    Laid laid;
    const TextStyle& first = runs.empty() ? style : runs.front().style;
    laid.layout = std::make_unique<QTextLayout>(text, fontForText(fontOf(first), text));
    QTextOption option;
    option.setWrapMode(wrap);
    option.setTextDirection(reading);
    option.setAlignment(QStyle::visualAlignment(direction, alignment & Qt::AlignHorizontal_Mask));
    laid.layout->setTextOption(option);

    // Each run's format over its characters; an ellipsis past the last run
    // takes the format of the run it ends.
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    for (const TextRun& run : runs) {
      if (start >= text.size()) break;
      QTextLayout::FormatRange range;
      range.start = start;
      range.length = std::min(static_cast<int>(run.text.size()), static_cast<int>(text.size()) - start);
      range.format.setFont(fontForText(fontOf(run.style), run.text));
      range.format.setForeground(run.style.color);
      formats.append(range);
      start += range.length;
    }
    if (!formats.isEmpty() && start < text.size()) formats.back().length += static_cast<int>(text.size()) - start;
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
      if (lineLimit > 0 && laid.layout->lineCount() >= lineLimit) break;
    }
    laid.layout->endLayout();
    if (laid.layout->lineCount() == 0) y = box > 0 ? box : QFontMetricsF(fontOf(first)).height();
    laid.height = y;
    return laid;
  }

  Laid build(double width, Qt::LayoutDirection direction, QTextOption::WrapMode wrap, int lineLimit) const {
    // A "\n" in a text breaks the line, as the layout spells a line break.
    const QString text = joined().replace(QLatin1Char('\n'), QChar::LineSeparator);
    // The whole text's, also for its cut form.
    const Qt::LayoutDirection reading = readingDirection ? *readingDirection : readingDirectionOf(text, direction);
    Laid laid = layOut(text, width, direction, reading, wrap, lineLimit);
    if (lineLimit <= 0 || laid.layout->lineCount() < lineLimit) return laid;
    const QTextLine last = laid.layout->lineAt(laid.layout->lineCount() - 1);
    const int rest = last.textStart();
    if (rest + last.textLength() >= text.size()) return laid;
    // Cut: the last line holds what fits of the rest and an ellipsis (a pixel
    // to spare, so the layout does not wrap it again).
    const QString tail = text.mid(rest);
    const QFontMetricsF metrics(fontForText(fontOf(styleAt(rest)), tail));
    const double room = std::max(0.0, width - 1);
    QString elided;
    if (const qsizetype lineBreak = tail.indexOf(QChar::LineSeparator); lineBreak < 0) {
      elided = metrics.elidedText(tail, Qt::ElideRight, room);
    } else {
      // The line ends at its break: the ellipsis says more lines follow.
      const QString ellipsis(QChar(0x2026));
      elided = metrics.elidedText(tail.left(lineBreak), Qt::ElideRight, room - metrics.horizontalAdvance(ellipsis));
      if (!elided.endsWith(ellipsis)) elided += ellipsis;
    }
    return layOut(text.left(rest) + elided, width, direction, reading, wrap, lineLimit);
  }

  const Laid& at(double width, Qt::LayoutDirection direction) const {
    const auto key = std::make_pair(width, direction);
    if (!cachedFor || *cachedFor != key) {
      cached = build(width, direction, QTextOption::WrapAtWordBoundaryOrAnywhere, maxLines);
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
  takeLinks();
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
  takeLinks();
  relayout();
}

// Only a text with links is a tab stop; a text that loses its last link while
// focused gives the focus up.
void Text::takeLinks() {
  const int count = static_cast<int>(impl_->links().size());
  if (count > 0) installFocusRing();
  setFocusPolicy(count > 0 ? Qt::TabFocus : Qt::NoFocus);
  if (impl_->focusedLink >= count) impl_->focusedLink = count - 1;
  if (count == 0 && hasFocus()) clearFocus();
}

int Text::focusedRun() const {
  const auto links = impl_->links();
  if (!hasFocus() || impl_->focusedLink < 0 || impl_->focusedLink >= static_cast<int>(links.size())) return -1;
  return links[static_cast<size_t>(impl_->focusedLink)].first;
}

QString Text::focusedLinkText() const {
  const int first = focusedRun();
  if (first < 0) return {};
  const auto links = impl_->links();
  QString text;
  for (int i = first; i <= links[static_cast<size_t>(impl_->focusedLink)].second; ++i) {
    text += impl_->runs[static_cast<size_t>(i)].text;
  }
  return text;
}

QRectF Text::focusArea() const {
  const auto links = impl_->links();
  if (impl_->focusedLink < 0 || impl_->focusedLink >= static_cast<int>(links.size())) return {};
  const auto [first, last] = links[static_cast<size_t>(impl_->focusedLink)];
  int start = 0;
  for (int i = 0; i < first; ++i) start += static_cast<int>(impl_->runs[static_cast<size_t>(i)].text.size());
  int end = start;
  for (int i = first; i <= last; ++i) end += static_cast<int>(impl_->runs[static_cast<size_t>(i)].text.size());
  const Laid& laid = impl_->at(width(), layoutDirection());
  QRectF area;
  for (int i = 0; i < laid.layout->lineCount(); ++i) {
    const QTextLine line = laid.layout->lineAt(i);
    const int from = std::max(start, line.textStart());
    const int to = std::min(end, line.textStart() + line.textLength());
    if (from >= to) continue;
    const double x1 = line.cursorToX(from);
    const double x2 = line.cursorToX(to);
    area |= QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
  }
  return area.adjusted(-2, 0, 2, 0);
}

void Text::focusInEvent(QFocusEvent* event) {
  const int count = static_cast<int>(impl_->links().size());
  if (event->reason() == Qt::BacktabFocusReason) {
    impl_->focusedLink = count - 1;
  } else if (event->reason() == Qt::TabFocusReason || impl_->focusedLink < 0) {
    impl_->focusedLink = count > 0 ? 0 : -1;
  }
  QWidget::focusInEvent(event);
  focusAreaChanged(this);
}

void Text::focusOutEvent(QFocusEvent* event) {
  impl_->focusedLink = -1;
  QWidget::focusOutEvent(event);
}

// Tab walks the links inside before it leaves the text.
bool Text::focusNextPrevChild(bool next) {
  const int count = static_cast<int>(impl_->links().size());
  const int to = impl_->focusedLink + (next ? 1 : -1);
  if (hasFocus() && impl_->focusedLink >= 0 && to >= 0 && to < count) {
    impl_->focusedLink = to;
    focusAreaChanged(this);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

void Text::keyPressEvent(QKeyEvent* event) {
  const int run = focusedRun();
  if (run >= 0 && !event->isAutoRepeat() && isActivationKey(event->key())) {
    event->accept();
    // The link may close the screen that owns this text: run a copy.
    const std::function<void()> onTap = impl_->runs[static_cast<size_t>(run)].onTap;
    if (onTap) onTap();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Text::setAlignment(Qt::Alignment alignment) {
  impl_->alignment = alignment;
  relayout();
}

void Text::setReadingDirection(Qt::LayoutDirection direction) {
  impl_->readingDirection = direction;
  relayout();
}

void Text::setMaxLines(int lines) {
  impl_->maxLines = std::max(0, lines);
  relayout();
}

int Text::maxLines() const { return impl_->maxLines; }

QString Text::text() const { return impl_->joined(); }

QString Text::shownText() const {
  const QTextLayout& layout = *impl_->at(std::max(1, width()), layoutDirection()).layout;
  QString shown = layout.text();
  if (layout.lineCount() > 0) {
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    shown.truncate(last.textStart() + last.textLength());
  }
  return shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
}

void Text::relayout() {
  impl_->cachedFor.reset();
  impl_->minimumSize.reset();
  updateGeometry();
  update();
}

int Text::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(impl_->at(std::max(1, width), layoutDirection()).height));
}

QSize Text::sizeHint() const {
  const Laid laid =
      impl_->build(kUnbounded, layoutDirection(), QTextOption::WrapAtWordBoundaryOrAnywhere, impl_->maxLines);
  const int width = static_cast<int>(std::ceil(laid.naturalWidth));
  return {width, static_cast<int>(std::ceil(laid.height))};
}

QSize Text::minimumSizeHint() const {
  // As narrow as its widest character (a longer word breaks), as tall as one
  // line: the height it needs is its height for the width it gets, which a
  // layout asks for (heightForWidth). Taken at the width of the widest word,
  // it would hold the text's parent taller (and wider) than it needs.
  if (!impl_->minimumSize) {
    const Laid narrow = impl_->build(1, layoutDirection(), QTextOption::WrapAnywhere, 0);
    impl_->minimumSize = QSize(static_cast<int>(std::ceil(narrow.naturalWidth)), sizeHint().height());
  }
  return *impl_->minimumSize;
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
