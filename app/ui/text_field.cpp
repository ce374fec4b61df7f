/*
 * A text input built around a frameless QLineEdit, with a painted box, a label that can float
 * above the input, a hint, prefix and suffix icons, and an error line under the box. Every change
 * to the line edit's text runs through onInputChanged, which applies the filter and length limit,
 * writes the kept text back, and emits textChanged only when the kept text differs from the last
 * one emitted. restyle pushes font, palette and alignment into the line edit and then calls place,
 * which computes the parts' rectangles (mirrored right to left) that paintEvent draws from. The
 * suffix icon is a child button that taps without taking focus, and the filter factories build
 * callables for setInputFilter.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include "ui/icons.h"
#include "ui/style.h"

namespace quenvex::ui {

namespace {

// With this scale a 16-pixel label style draws its floated label from fontOf(style.label, 0.75),
// at 12 pixels.
constexpr double kFloatingLabelScale = 0.75;  // the toolkit's floating label size
// The input loses this width, plus the icon's, on each side that carries an icon.
constexpr double kIconGap = 12;
constexpr double kLabelGap = 2;
// errorHeight includes this gap and errorRect takes it off again, so the error line starts this
// far below the box.
constexpr double kErrorGap = 6;
// When the field is disabled, painted text and the prefix icon get this times their colour's own
// alpha, and the input's text colour is faded the same way.
constexpr double kDisabledOpacity = 0.38;
// QLineEdit keeps this much room left and right of its text; the input is
// widened by it so its text lines up with the label and hint.
constexpr int kLineEditMargin = 2;

// With a line height set, the result is the larger of the font's natural height and size × scale ×
// lineHeight × textScale(): size 14, lineHeight 1.5 and text scale 1 give 21 when the font's own
// height is smaller, so a line is never shorter than its font.
double lineHeightOf(const TextStyle& style, double scale = 1.0) {
  const double natural = QFontMetricsF(fontOf(style, scale)).height();
  return style.lineHeight > 0 ? std::max(natural, style.size * scale * style.lineHeight * textScale()) : natural;
}

// The height of `text` on one line in `style`: taller than the font's own
// where a fallback face (the Arabic one) has longer ascenders and
// descenders, whose ink would otherwise be cut at the field's bottom.
double textLineHeightOf(const TextStyle& style, const QString& text) {
  // Laying out the actual string measures its first line with whatever faces shaping used; an
  // invalid line counts as zero and leaves the style's height.
  QTextLayout layout(text, fontOf(style));
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  return std::max(lineHeightOf(style), line.isValid() ? line.height() : 0.0);
}

// The tappable suffix icon: a tap takes no focus, so it leaves the caret
// where it is; Tab reaches it, and Return, Enter or Space taps it.
class SuffixButton : public QWidget, public FocusArea {
 public:
  // The field pointer is kept so a tap can check whether the field, not just this button, is
  // enabled.
  SuffixButton(TextField* field, std::function<void()> onTap)
      : QWidget(field), field_(field), onTap_(std::move(onTap)) {
    // Tab-only focus means a click never moves focus here, so the line edit keeps its caret.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
  }
  QRectF focusArea() const override { return rect(); }
  // The ring is the whole button, rounded to a circle when the button is square.
  double focusRadius() const override { return std::min(width(), height()) / 2.0; }
  // place calls this on every layout, so a new suffix code point reuses the same button.
  void set(char32_t codePoint, QColor color, double size) {
    codePoint_ = codePoint;
    color_ = color;
    size_ = size;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The last argument mirrors the icon when the button is laid out right to left.
    paintIcon(painter, QRectF(rect()), codePoint_, size_, color_, layoutDirection() == Qt::RightToLeft);
  }
  // Accepting the press keeps it from reaching the field, whose mousePressEvent would otherwise
  // focus the line edit.
  void mousePressEvent(QMouseEvent* event) override {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Auto-repeat is ignored, so holding the key taps once; the key is consumed even when the
    // field is disabled.
    if (isActivationKey(event->key()) && !event->isAutoRepeat()) {
      event->accept();
      if (field_->isEnabled()) onTap_();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    // A tap needs a left press on this button followed by a release inside it; exchange clears the
    // press, so one press gives at most one tap.
    if (std::exchange(pressed_, false) && rect().contains(event->position().toPoint()) && field_->isEnabled()) {
      onTap_();
    }
  }

 private:
  TextField* field_;
  std::function<void()> onTap_;
  char32_t codePoint_ = 0;
  QColor color_;
  double size_ = 20;
  bool pressed_ = false;
};

}  // namespace

// Only ASCII 0–9 survive; "a1-2" becomes "12", and digits of other scripts are dropped.
InputFilter digitsOnly() {
  return [](const QString& text) {
    QString kept;
    for (QChar c : text) {
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) kept += c;
    }
    return kept;
  };
}

InputFilter digitsUpTo(int count) {
  // The digits are kept first and then cut to `count`: digitsUpTo(4) turns "12-345" into "1234".
  return [digits = digitsOnly(), count](const QString& text) { return digits(text).left(count); };
}

// ASCII digits and capitals are kept and lower-case ASCII letters are upper-cased, so "ab-9c"
// becomes "AB9C"; everything else is dropped.
InputFilter lettersAndDigitsUpperCase() {
  return [](const QString& text) {
    QString kept;
    for (QChar c : text) {
      const char16_t u = c.unicode();
      if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')) kept += c;
      if (u >= u'a' && u <= u'z') kept += QChar(u - u'a' + u'A');
    }
    return kept;
  };
}

struct TextField::Impl {
  TextFieldStyle style;
  QString label;
  QString hint;
  std::optional<char32_t> prefix;
  std::optional<char32_t> suffix;
  std::optional<QString> error;
  // A negative value means no limit (filtered checks >= 0), while 0 keeps nothing.
  int maxLength = -1;
  InputFilter filter;
  QLineEdit* input = nullptr;
  SuffixButton* suffixButton = nullptr;
  // The text last emitted through textChanged; onInputChanged uses it both as the text before an
  // edit and to emit only on a real change.
  QString lastText;
  // Set while onInputChanged writes the kept text back, so the textChanged that write raises
  // returns at once instead of re-entering.
  bool applying = false;

  // The box's parts, in widget coordinates.
  QRectF box;
  // These are filled by place and read by paintEvent, mousePressEvent and focusArea.
  QRectF inputRect;
  QRectF floatingLabelRect;
  QRectF prefixRect;
  QRectF suffixRect;
  QRectF errorRect;

  // The filter runs first and the length limit cuts its result, so a limit counts only characters
  // the filter kept.
  QString filtered(const QString& text) const {
    QString result = filter ? filter(text) : text;
    if (maxLength >= 0 && result.size() > maxLength) result.truncate(maxLength);
    return result;
  }
  bool hasLabel() const { return !label.isEmpty(); }
  bool floats() const { return hasLabel() && style.floatingLabel; }
  double inputHeight() const { return lineHeightOf(style.text); }
  double floatingLabelHeight() const { return floats() ? lineHeightOf(style.label, kFloatingLabelScale) : 0; }
  // With padding 12/12, no floating label, a 20-pixel input and 24-pixel icons, the box is ceil(12
  // + 24 + 12) = 48; icons count only when either one is set.
  double boxHeight() const {
    const QMargins& padding = style.padding;
    const double labelSpace = floats() ? floatingLabelHeight() + kLabelGap : 0;
    return std::ceil(padding.top() + labelSpace + std::max(inputHeight(), hasIcons() ? style.iconSize : 0.0) +
                     padding.bottom());
  }
  bool hasIcons() const { return prefix.has_value() || suffix.has_value(); }
  // Rounded up so the widget's integer height never clips the error line; 0 with no error.
  double errorHeight() const { return error ? std::ceil(kErrorGap + textLineHeightOf(style.error, *error)) : 0; }
};

TextField::TextField(QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {
  auto* input = new QLineEdit(this);
  impl_->input = input;
  input->setFrame(false);
  input->setAutoFillBackground(false);
  // Zero margins make the line edit's text start at inputRect's edge, apart from the widening
  // place adds.
  input->setTextMargins(0, 0, 0, 0);
  input->setContentsMargins(0, 0, 0, 0);
  input->setAttribute(Qt::WA_MacShowFocusRect, false);
  // The toolkit's bullet for obscured text, not the style's large disc.
  input->setStyleSheet(QStringLiteral(
      "QLineEdit { background: transparent; border: none; padding: 0px; lineedit-password-character: 8226; }"));
  // The filter watches the line edit's focus, which changes the border, the label and the hint but
  // not the geometry.
  input->installEventFilter(this);
  // Focusing the field, by Tab or by code, focuses the line edit.
  setFocusProxy(input);
  installFocusRing();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::IBeamCursor);

  // Typed text and text set through setText both reach onInputChanged through this signal.
  connect(input, &QLineEdit::textChanged, this, [this] { onInputChanged(); });
  connect(input, &QLineEdit::returnPressed, this, &TextField::submitted);
  // Child names follow the field's name, so a suffix button created later still gets the suffix
  // name.
  connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
    impl_->input->setObjectName(name + QStringLiteral("_input"));
    if (impl_->suffixButton) impl_->suffixButton->setObjectName(name + QStringLiteral("_suffix"));
  });
  connect(&Environment::instance(), &Environment::changed, this, [this] { restyle(); });
  // Runs once the line edit exists, giving it its font, palette and initial geometry.
  restyle();
}

TextField::~TextField() = default;

void TextField::setFieldStyle(const TextFieldStyle& style) {
  impl_->style = style;
  restyle();
}

void TextField::setLabel(QString label) {
  impl_->label = std::move(label);
  restyle();
}

void TextField::setHint(QString hint) {
  impl_->hint = std::move(hint);
  // A hint changes no geometry, so a repaint is enough.
  update();
}

void TextField::setPrefixIcon(std::optional<char32_t> codePoint) {
  impl_->prefix = codePoint;
  restyle();
}

void TextField::setSuffixIcon(std::optional<char32_t> codePoint) {
  impl_->suffix = codePoint;
  // The button is created on the first suffix icon and deleted when the icon is removed; changing
  // the icon keeps the same button.
  if (codePoint && !impl_->suffixButton) {
    impl_->suffixButton = new SuffixButton(this, [this] { emit suffixTapped(); });
    impl_->suffixButton->setObjectName(objectName() + QStringLiteral("_suffix"));
    impl_->suffixButton->show();
  }
  if (!codePoint && impl_->suffixButton) {
    delete impl_->suffixButton;
    impl_->suffixButton = nullptr;
  }
  restyle();
}

void TextField::setObscured(bool obscured) {
  impl_->input->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setErrorText(std::optional<QString> error) {
  // An unchanged error skips the relayout.
  if (impl_->error == error) return;
  impl_->error = std::move(error);
  restyle();
}

void TextField::setMaxLength(int length) {
  impl_->maxLength = length;
  // Setting the current text again goes through the equal-text branch of setText, which reapplies
  // the limit to the text already there.
  setText(text());
}

void TextField::setInputFilter(InputFilter filter) {
  impl_->filter = std::move(filter);
  setText(text());
}

void TextField::setNumericKeyboard(bool numeric) {
  impl_->input->setInputMethodHints(numeric ? Qt::ImhDigitsOnly : Qt::ImhNone);
}

QString TextField::text() const { return impl_->input->text(); }

void TextField::setText(const QString& text) {
  if (text == impl_->input->text()) {
    onInputChanged();  // a new filter or length may cut the current text
    return;
  }
  // A different text raises textChanged, which filters it in onInputChanged.
  impl_->input->setText(text);
}

QLineEdit* TextField::input() const { return impl_->input; }

std::optional<QString> TextField::errorText() const { return impl_->error; }

bool TextField::obscured() const { return impl_->input->echoMode() == QLineEdit::Password; }

bool TextField::labelFloats() const {
  // The label stays up only while the input has focus or holds text; otherwise paintEvent draws it
  // inside the input as a placeholder.
  return impl_->floats() && (impl_->input->hasFocus() || !impl_->input->text().isEmpty());
}

// A disabled field without an error gets no state border, and any state border left unset falls
// back to style.border.
std::optional<Border> TextField::currentBorder() const {
  const TextFieldStyle& style = impl_->style;
  const bool hasError = impl_->error.has_value();
  std::optional<Border> chosen;
  if (!isEnabled()) {
    chosen = hasError ? style.errorBorder : std::nullopt;
  } else if (impl_->input->hasFocus()) {
    chosen = hasError ? style.focusedErrorBorder : style.focusedBorder;
  } else {
    chosen = hasError ? style.errorBorder : style.enabledBorder;
  }
  return chosen ? chosen : style.border;
}

// Every edit, typed, pasted or set, passes the filter and the length limit
// before anyone sees it; one textChanged per change of the kept text. The
// limit never alters the text already kept: an insertion keeps what fits at
// the caret, and one where nothing fits is refused, the caret left in place.
void TextField::onInputChanged() {
  // Returns while onInputChanged is writing its own correction.
  if (impl_->applying) return;
  QLineEdit* input = impl_->input;
  const QString current = input->text();
  const QString& before = impl_->lastText;
  const int caret = input->cursorPosition();
  QString kept = impl_->filtered(current);
  // By default the caret moves back by the number of characters removed; the splice analysis below
  // replaces this when it applies.
  int keptCaret = caret - static_cast<int>(current.size() - kept.size());
  // The edit as the line edit made it: `before` = head + removed + tail and
  // `current` = head + inserted + tail, the insertion ending at the caret.
  const QString tail = current.mid(caret);
  // The splice is analysed only when something was cut, the text after the caret was already
  // there, and the previous text already passed the filter and limit.
  if (kept != current && before.endsWith(tail) && impl_->filtered(before) == before) {
    const QString beforeHead = before.left(before.size() - tail.size());
    const QString currentHead = current.left(caret);
    qsizetype headSize = 0;
    // head is the common start of the text before and after the edit, up to the caret.
    while (headSize < beforeHead.size() && headSize < currentHead.size() &&
           beforeHead.at(headSize) == currentHead.at(headSize)) {
      ++headSize;
    }
    const QString head = before.left(headSize);
    // Example: digits only, limit 5, text "12345", "6" typed after "12": current is "126345", tail
    // "345", head "12", and kept "12634" no longer ends with the tail, so the insertion is
    // trimmed.
    if (!kept.startsWith(head) || !kept.endsWith(tail) || kept.size() < head.size() + tail.size()) {
      // The cut would reach into the kept text: insert only as much of the
      // (filtered) insertion as leaves the rest as it was.
      const QString inserted = currentHead.mid(headSize);
      QString fitting = impl_->filter ? impl_->filter(inserted) : inserted;
      for (;; fitting.chop(1)) {
        // A high surrogate is never left on its own at the end; continue chops again before any
        // test.
        if (!fitting.isEmpty() && fitting.back().isHighSurrogate()) continue;
        const QString candidate = head + fitting + tail;
        // An empty fitting always ends the loop, so in the example the insertion is refused: kept
        // goes back to "12345" with the caret at 2.
        if (fitting.isEmpty() || impl_->filtered(candidate) == candidate) break;
      }
      kept = head + fitting + tail;
      keptCaret = static_cast<int>(head.size() + fitting.size());
    } else {
      // Only the insertion lost characters (a letter typed into a digits field), so the caret
      // lands just before the untouched tail.
      keptCaret = static_cast<int>(kept.size() - tail.size());
    }
  }
  if (kept != current) {
    impl_->applying = true;
    input->setText(kept);
    // The clamp keeps the caret within the new text whatever the arithmetic above gave.
    input->setCursorPosition(std::clamp(keptCaret, 0, static_cast<int>(kept.size())));
    impl_->applying = false;
  }
  // The label and hint depend on emptiness, so the field repaints even when nothing is emitted.
  update();
  // A refused insertion restores the last text and emits nothing.
  if (kept == impl_->lastText) return;
  impl_->lastText = kept;
  emit textChanged(kept);
}

void TextField::restyle() {
  const TextFieldStyle& style = impl_->style;
  QLineEdit* input = impl_->input;
  input->setFont(fontOf(style.text));
  QPalette palette = input->palette();
  const QColor textColor = isEnabled() ? style.text.color : withOpacity(style.text.color, kDisabledOpacity *
                                                                                           style.text.color.alphaF());
  // Setting all three groups keeps the transparent background and text colour when the window is
  // inactive or the field is disabled.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, Qt::transparent);
    palette.setColor(group, QPalette::Window, Qt::transparent);
    palette.setColor(group, QPalette::Text, textColor);
  }
  input->setPalette(palette);
  // The start follows the layout direction whatever the text's own
  // direction (an e-mail address in a right-to-left form starts on the right).
  input->setAlignment(QStyle::visualAlignment(layoutDirection(), style.textAlignment & Qt::AlignHorizontal_Mask) |
                      Qt::AlignAbsolute | Qt::AlignVCenter);
  updateGeometry();
  place();
  update();
}

void TextField::place() {
  Impl& d = *impl_;
  const TextFieldStyle& style = d.style;
  const QMargins& padding = style.padding;
  const double width = this->width();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The box keeps its own height whatever the widget's height; the error line sits below it.
  d.box = QRectF(0, 0, width, d.boxHeight());

  // Rectangles are built left to right and mirrored afterwards for right to left.
  double start = padding.left();
  double end = width - padding.right();
  const double iconTop = d.box.center().y() - style.iconSize / 2;
  if (d.prefix) {
    d.prefixRect = QRectF(start, iconTop, style.iconSize, style.iconSize);
    start += style.iconSize + kIconGap;
  }
  if (d.suffix) {
    d.suffixRect = QRectF(end - style.iconSize, iconTop, style.iconSize, style.iconSize);
    end -= style.iconSize + kIconGap;
  }
  const double labelSpace = d.floats() ? d.floatingLabelHeight() + kLabelGap : 0;
  const double contentHeight = d.box.height() - padding.top() - padding.bottom();
  // The input is centred in the space under the label: padding top 12, content 24, no label and
  // input 20 put it at 14.
  const double inputTop = padding.top() + labelSpace + (contentHeight - labelSpace - d.inputHeight()) / 2;
  d.inputRect = QRectF(start, inputTop, std::max(0.0, end - start), d.inputHeight());
  d.floatingLabelRect = QRectF(start, padding.top(), std::max(0.0, end - start), d.floatingLabelHeight());
  d.errorRect = QRectF(padding.left(), d.box.bottom() + kErrorGap, width - padding.left() - padding.right(),
                       d.errorHeight() - kErrorGap);
  if (rtl) {
    // Mirroring keeps the width: a rect at x 16 and 24 wide in a 300-pixel field moves to x 260.
    auto mirror = [width](QRectF& r) { r.moveLeft(width - r.right()); };
    for (QRectF* r : {&d.prefixRect, &d.suffixRect, &d.inputRect, &d.floatingLabelRect, &d.errorRect}) mirror(*r);
  }
  // The line edit is widened by its own margin on each side so its text lines up with the painted
  // label and hint.
  d.input->setGeometry(d.inputRect.toAlignedRect().adjusted(-kLineEditMargin, 0, kLineEditMargin, 0));
  if (d.suffixButton) {
    const QColor color = isEnabled() ? style.suffixIconColor : withOpacity(style.suffixIconColor, kDisabledOpacity);
    d.suffixButton->set(*d.suffix, color, style.iconSize);
    d.suffixButton->setGeometry(d.suffixRect.toAlignedRect());
  }
  // Tells the focus ring that the box may have moved or resized.
  focusAreaChanged(this);
}

QSize TextField::sizeHint() const {
  // 240 is only a nominal width; the height is fixed at the box plus the error line.
  return {240, static_cast<int>(impl_->boxHeight() + impl_->errorHeight())};
}

QSize TextField::minimumSizeHint() const {
  const QMargins& padding = impl_->style.padding;
  return {padding.left() + padding.right() + 48, sizeHint().height()};
}

QRectF TextField::focusArea() const { return impl_->box; }

double TextField::focusRadius() const { return impl_->style.radius; }

void TextField::paintEvent(QPaintEvent*) {
  const Impl& d = *impl_;
  const TextFieldStyle& style = d.style;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paintBox(painter, d.box, Corners::all(style.radius), style.fill, currentBorder());

  const double opacity = isEnabled() ? 1.0 : kDisabledOpacity;
  // Disabled painting multiplies each colour's own alpha instead of replacing it.
  auto faded = [opacity](QColor color) { return withOpacity(color, color.alphaF() * opacity); };
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (d.prefix) paintIcon(painter, d.prefixRect, *d.prefix, style.iconSize, faded(style.prefixIconColor), rtl);

  const bool empty = d.input->text().isEmpty();
  const bool focused = d.input->hasFocus();
  const Qt::Alignment textAlign =
      QStyle::visualAlignment(layoutDirection(), style.textAlignment & Qt::AlignHorizontal_Mask);
  auto drawLine = [&](const QRectF& rect, const TextStyle& textStyle, double scale, const QString& text,
                      Qt::Alignment align) {
    painter.setFont(fontOf(textStyle, scale));
    painter.setPen(faded(textStyle.color));
    // Label, hint and error are each cut with an ellipsis to stay on one line.
    const QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(rect.width()));
    drawTextIn(painter, rect, align | Qt::AlignVCenter, elided, layoutDirection());
  };

  const Qt::Alignment leading = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading);
  // A label that does not float covers the empty input instead of the hint, so with such a label
  // the hint never shows.
  if (d.hasLabel()) {
    if (labelFloats()) {
      drawLine(d.floatingLabelRect, style.label, kFloatingLabelScale, d.label, leading);
    } else if (empty) {
      drawLine(d.inputRect, style.label, 1.0, d.label, leading);
    }
  }
  // The hint shows in an empty field once the label is out of its way.
  const bool hintShows = empty && !d.hint.isEmpty() && (!d.hasLabel() || (d.floats() && focused));
  if (hintShows) drawLine(d.inputRect, style.hint, 1.0, d.hint, textAlign);

  if (d.error) {
    drawLine(d.errorRect, style.error, 1.0, *d.error, leading);
  }
}

// These changes alter the text colour, the alignment or the geometry, all of which restyle
// recomputes.
void TextField::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::FontChange:
      restyle();
      break;
    default:
      break;
  }
  QWidget::changeEvent(event);
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
  // Only a repaint is needed, because place uses floats(), which does not depend on focus.
  if (watched == impl_->input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void TextField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void TextField::mousePressEvent(QMouseEvent* event) {
  // Presses on the padding, icons or label focus the input; presses on the error line fall through
  // to the base class.
  if (impl_->box.contains(event->position())) {
    impl_->input->setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace quenvex::ui
