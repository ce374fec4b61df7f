/*
 * Shared widgets for the settings sheets. None of them holds setting state: SettingsSwitch only
 * reports the value wanted, and ListRow only calls its callback. The owning sheet must therefore
 * call setOn, set texts or rebuild a Panel's rows itself. Panel counts its rows to place dividers,
 * and clearRows resets that count. confirmDialog builds a dialog that closes its overlay with true
 * or false, and askToConfirm shows it and reduces the route's result to a bool.
 */
#include "screens/account/settings_parts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/buttons.h"
#include "ui/focus_ring.h"
#include "ui/overlays.h"
#include "ui/style.h"

namespace quenvex::screens::settings {

QWidget* grabHandle() {
  auto* bar = new ui::DecoratedBox;
  bar->setFill(ui::argb(0xFFE0E0E0));
  bar->setCorners(ui::Corners::all(2));
  bar->setFixedSize(36, 4);
  return bar;
}

// Returns the row with its title and subtitle left empty for the caller to fill; the subtitle
// pointer is null when `withSubtitle` is false. A gradient tile gets a white glyph, a flat tile a
// 12% accent wash with an accent glyph.
SheetHeader sheetHeader(char32_t icon, bool gradient, bool withSubtitle, quint32 subtitleColour) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* tile = new ui::DecoratedBox;
  if (gradient) {
    tile->setGradient({ui::argb(kAccent), ui::argb(kAccentEnd)});
  } else {
    tile->setFill(ui::withOpacity(ui::argb(kAccent), 0.12));
  }
  tile->setCorners(ui::Corners::all(14));
  auto* tileLayout = new QVBoxLayout(tile);
  tileLayout->setContentsMargins(10, 10, 10, 10);
  tileLayout->addWidget(new ui::Icon(icon, 24, gradient ? QColor(Qt::white) : ui::argb(kAccent)));
  tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  layout->addWidget(tile, 0, Qt::AlignVCenter);
  layout->addSpacing(14);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  // The texts centred beside the tile, whether one line or two.
  titles->addStretch(1);
  auto* title = new ui::Text(QString(), {.color = ui::argb(kTitle), .size = 20, .weight = 700});
  titles->addWidget(title);
  ui::Text* subtitle = nullptr;
  if (withSubtitle) {
    titles->addSpacing(2);
    subtitle = new ui::Text(QString(), {.color = ui::argb(subtitleColour), .size = 13});
    titles->addWidget(subtitle);
  }
  titles->addStretch(1);
  layout->addLayout(titles, 1);
  return {row, title, subtitle};
}

// With `centred`, stretches on both sides keep icon and text together in the middle; otherwise the
// text takes all the width left after the icon.
Banner::Banner(const BannerLook& look, QWidget* parent)
    : ui::DecoratedBox(parent),
      text_(new ui::Text(QString(), {.color = look.textColour, .size = look.textSize, .weight = 600})) {
  setFill(ui::withOpacity(look.colour, 0.08));
  setBorder(ui::Border{ui::withOpacity(look.colour, 0.20), 1});
  setCorners(ui::Corners::all(12));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(look.padding);
  row->setSpacing(0);
  if (look.centred) {
    row->addStretch(1);
    text_->setAlignment(Qt::AlignHCenter);
  }
  row->addWidget(new ui::Icon(look.icon, look.iconSize, look.colour), 0, Qt::AlignVCenter);
  row->addSpacing(look.gap);
  row->addWidget(text_, look.centred ? 0 : 1, Qt::AlignVCenter);
  if (look.centred) row->addStretch(1);
}

void Banner::setMessage(const QString& message) { text_->setText(message); }
QString Banner::message() const { return text_->text(); }

IconBox::IconBox(char32_t icon, QWidget* parent)
    : ui::DecoratedBox(parent), icon_(new ui::Icon(icon, 18, ui::argb(kAccent))) {
  setFill(ui::withOpacity(ui::argb(kAccent), 0.10));
  setCorners(ui::Corners::all(10));
  setFixedSize(36, 36);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(icon_, 0, Qt::AlignCenter);
}

void IconBox::setIcon(char32_t icon) { icon_->setCodePoint(icon); }

// Any of leading, subtitle and trailing may be null; the spacing beside each is added only when it
// exists. The minimum height is 64 with a subtitle and 56 without.
ListRow::ListRow(QWidget* leading, ui::Text* title, ui::Text* subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(0);
  if (leading) {
    row->addWidget(leading, 0, Qt::AlignVCenter);
    row->addSpacing(16);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  // Centred in the row's height, which may be more than the texts need.
  texts->addStretch(1);
  texts->addWidget(title);
  if (subtitle) {
    texts->addSpacing(2);
    texts->addWidget(subtitle);
  }
  texts->addStretch(1);
  row->addLayout(texts, 1);
  if (trailing) {
    row->addSpacing(12);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  }
  setMinimumHeight(subtitle ? 64 : 56);
}

// An empty `onTap` makes the row inert: arrow cursor, no focus, and activate does nothing.
void ListRow::setOnTap(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  ui::acceptKeyboardTaps(this, [this] { activate(); }, 12);
  setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
}

// A press counts only with a handler and the left button. The event is accepted so it does not
// reach the parent.
void ListRow::mousePressEvent(QMouseEvent* event) {
  pressed_ = onTap_ && event->button() == Qt::LeftButton;
  event->accept();
}

void ListRow::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Fires only when a counted press is released inside the row; exchange clears the flag, so one
  // press fires at most once.
  if (std::exchange(pressed_, false) && rect().contains(event->position().toPoint())) activate();
}

void ListRow::activate() {
  if (onTap_) onTap_();
}

Panel::Panel(quint32 border, QWidget* parent) : ui::DecoratedBox(parent), column_(new QVBoxLayout(this)) {
  setFill(ui::argb(kPanelFill));
  setBorder(ui::Border{ui::argb(border), 1});
  setCorners(ui::Corners::all(16));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

// Every row but the first gets a divider above it, because rows_ is tested before it is
// incremented. For example, three rows give row, divider, row, divider, row.
void Panel::addRow(QWidget* row) {
  if (rows_++ > 0) {
    auto* divider = new QWidget;
    auto* line = new ui::DecoratedBox;
    line->setFill(ui::argb(kDivider));
    line->setFixedHeight(1);
    auto* indent = new QHBoxLayout(divider);
    // Indented on the reading-start side (a row's spacing follows the
    // direction; its margins would not).
    indent->setContentsMargins(0, 0, 0, 0);
    indent->setSpacing(0);
    // So a divider's line starts 54 pixels in and runs to the far edge.
    indent->addSpacing(54);
    indent->addWidget(line);
    column_->addWidget(divider);
  }
  column_->addWidget(row);
}

// Removes dividers and rows alike. Widgets are hidden at once but deleted later, through the event
// loop. With rows_ back at 0, the next added row gets no divider.
void Panel::clearRows() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  rows_ = 0;
}

SettingsSwitch::SettingsSwitch(QWidget* parent) : QWidget(parent) {
  setFixedSize(52, 32);
  setCursor(Qt::PointingHandCursor);
  // A keyboard tap emits the opposite of the current state, as a click does; on_ changes only when
  // the owner calls setOn.
  ui::acceptKeyboardTaps(this, [this] { emit toggled(!on_); }, 16);
}

void SettingsSwitch::setOn(bool on) {
  on_ = on;
  update();
}

// On: accent track with no border and a white 24-pixel thumb. Off: another fill with a 2-pixel
// border and a 16-pixel thumb, both in one shared colour.
void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const QColor accent = ui::argb(kAccent);
  ui::paintBox(painter, track, ui::Corners::all(track.height() / 2), on_ ? accent : ui::argb(0xFFE6E0EC),
               on_ ? std::nullopt : std::optional<ui::Border>(ui::Border{ui::argb(0xFF79747E), 2}));
  const double diameter = on_ ? 24 : 16;
  // The thumb lies at the reading end when on.
  const bool atRight = on_ != (layoutDirection() == Qt::RightToLeft);
  const double centreX = atRight ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
  const QRectF thumb(centreX - diameter / 2, track.center().y() - diameter / 2, diameter, diameter);
  painter.setPen(Qt::NoPen);
  painter.setBrush(on_ ? QColor(Qt::white) : ui::argb(0xFF79747E));
  painter.drawEllipse(thumb);
}

void SettingsSwitch::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Toggles only on a left-button release inside the widget; a release outside does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit toggled(!on_);
}

StatusChip::StatusChip(QWidget* parent) : ui::DecoratedBox(parent), text_(new ui::Text) {
  setCorners(ui::Corners::all(12));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 4, 10, 4);
  layout->addWidget(text_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// updateGeometry lets the fixed-size chip resize to fit the new label.
void StatusChip::set(const QString& label, QColor colour) {
  setFill(ui::withOpacity(colour, 0.10));
  text_->setStyle({.color = colour, .size = 12, .weight = 700});
  text_->setText(label);
  updateGeometry();
}

QString StatusChip::label() const { return text_->text(); }

namespace {

class SettingsConfirmDialog : public QWidget {
 public:
  static constexpr int kWidth = 360;
  // The route centres the dialog at its hint: a fixed width, the height its text needs there.
  QSize sizeHint() const override { return {kWidth, heightForWidth(kWidth)}; }
  bool hasHeightForWidth() const override { return true; }
  // Zero before a layout is set, then the layout's full height at that width.
  int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : 0; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintBox(painter, QRectF(rect()), ui::Corners::all(28), ui::argb(0xFFFFFBFE));
  }
};

}  // namespace

// The dialog closes its overlay with false from cancel and true from confirm. filledButton gives
// confirm a wider filled pill of `confirmColour` with white text; otherwise confirm stays a text
// button in that colour, bolder than cancel.
QWidget* confirmDialog(const QString& key, const QString& title, const QString& body, const QString& cancel,
                       const QString& confirm, QColor confirmColour, ConfirmLook look) {
  auto* dialog = new SettingsConfirmDialog;
  dialog->setObjectName(key);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(new ui::Text(title, {.color = ui::argb(0xFF1D1B20), .size = 22}));
  column->addSpacing(16);
  column->addWidget(new ui::Text(body, {.color = ui::argb(0xFF49454F), .size = 14, .lineHeight = 1.4}));
  column->addSpacing(24);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* no = new ui::Button;
  no->setObjectName(key + QStringLiteral("_cancel"));
  ui::ButtonStyle noStyle;
  noStyle.foreground = ui::argb(kAccent);
  noStyle.label = {.size = 14, .weight = 500};
  noStyle.padding = QMargins(12, 10, 12, 10);
  noStyle.radius = 20;
  no->setButtonStyle(noStyle);
  no->setText(cancel);
  auto* yes = new ui::Button;
  yes->setObjectName(key + QStringLiteral("_confirm"));
  ui::ButtonStyle yesStyle = noStyle;
  if (look == ConfirmLook::filledButton) {
    yesStyle.fill = confirmColour;
    yesStyle.foreground = Qt::white;
    yesStyle.padding = QMargins(24, 10, 24, 10);
  } else {
    yesStyle.foreground = confirmColour;
    yesStyle.label.weight = 700;
  }
  yes->setButtonStyle(yesStyle);
  yes->setText(confirm);
  buttons->addWidget(no);
  buttons->addWidget(yes);
  column->addLayout(buttons);
  QObject::connect(no, &QAbstractButton::clicked, dialog, [dialog] { ui::closeOverlay(dialog, QVariant(false)); });
  QObject::connect(yes, &QAbstractButton::clicked, dialog, [dialog] { ui::closeOverlay(dialog, QVariant(true)); });
  return dialog;
}

QCoro::Task<bool> askToConfirm(QWidget* context, QWidget* dialog) {
  const ui::RouteResult result = co_await ui::showDialog(context, dialog);
  // An empty result (the route closed without a value) counts as a refusal, as does false.
  co_return result && result->toBool();
}

// Puts `height` empty pixels above `widget` inside a holder, so hiding the holder hides the gap
// too.
QWidget* spacedAbove(int height, QWidget* widget) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, height, 0, 0);
  column->setSpacing(0);
  column->addWidget(widget);
  return holder;
}

}  // namespace quenvex::screens::settings
