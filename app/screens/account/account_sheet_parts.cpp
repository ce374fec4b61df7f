/*
 * Builds the widgets and style values the account sheets share. MenuRow is a button whose texts,
 * tile, chevron and trailing widget let the mouse through, so presses, focus and clicks land on
 * the row itself; it paints only a pressed or focused wash. MenuCard stacks the rows one pixel
 * apart and paints its rounded card, then the dividers in those gaps, from the rows' laid-out
 * positions.
 */
#include "screens/account/account_sheet_parts.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {

using namespace account_look;

SheetHeader::SheetHeader(char32_t icon, double iconSize, std::optional<QColor> tint, QWidget* parent)
    : QWidget(parent), title_(new ui::Text), subtitle_(new ui::Text) {
  auto* tile = new ui::DecoratedBox;
  tile->setCorners(ui::Corners::all(14));
  // A tint fills the tile at 12% opacity behind an icon in the full tint.
  if (tint) {
    tile->setFill(ui::withOpacity(*tint, 0.12));
  } else {
    tile->setGradient({ui::argb(kAccent), ui::argb(kAccentEnd)});
  }
  auto* tileBox = new QHBoxLayout(tile);
  tileBox->setContentsMargins(10, 10, 10, 10);
  tileBox->addWidget(new ui::Icon(icon, iconSize, tint ? *tint : QColor(Qt::white)));

  title_->setObjectName(QStringLiteral("sheet_title"));
  title_->setStyle({.color = ui::argb(kTitle), .size = 20, .weight = 700});
  subtitle_->setStyle({.color = ui::argb(kSubtitle), .size = 13});
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(0);
  texts->addWidget(title_);
  texts->addSpacing(2);
  texts->addWidget(subtitle_);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(tile, 0, Qt::AlignVCenter);
  row->addSpacing(14);
  row->addLayout(texts, 1);
}

void SheetHeader::setTexts(const QString& title, const QString& subtitle) {
  title_->setText(title);
  subtitle_->setText(subtitle);
}

ui::ButtonStyle sheetActionStyle(QColor fill) {
  ui::ButtonStyle style;
  style.fill = fill;
  style.foreground = Qt::white;
  // Disabled, the button keeps its white label over the fill at 60% opacity.
  style.disabledFill = ui::withOpacity(fill, 0.6);
  style.disabledForeground = Qt::white;
  style.label = {.size = 15, .weight = 600};
  style.radius = 16;
  style.height = 52;
  style.fullWidth = true;
  style.spinnerSize = 18;
  style.spinnerStroke = 2;
  return style;
}

ui::Text* makeErrorLine(const QString& key) {
  auto* line = new ui::Text;
  line->setObjectName(key);
  line->setStyle({.color = ui::argb(kErrorRed), .size = 13, .weight = 600});
  line->hide();
  return line;
}

// Only nullopt hides the line; an empty string still shows it, blank but taking its height.
void showError(ui::Text* line, const std::optional<QString>& error) {
  line->setText(error.value_or(QString()));
  line->setVisible(error.has_value());
}

ui::TextFieldStyle sheetFieldStyle() {
  const QColor accent = ui::argb(kAccent);
  const QColor red = ui::argb(0xFFD32F2F);
  ui::TextFieldStyle style;
  style.text = {.color = ui::argb(0xFF1F1F1F), .size = 16};
  style.label = {.color = ui::argb(0xFF616161), .size = 15};
  style.hint = {.color = ui::argb(kGrey), .size = 16};
  style.error = {.color = red, .size = 12};
  style.fill = Qt::white;
  style.suffixIconColor = ui::argb(kGrey);
  style.iconSize = 20;
  style.padding = QMargins(14, 16, 14, 16);
  style.radius = 14;
  // Borders by state: grey 1 at rest, accent 2 when focused, red 1 with an error, red 2 when
  // focused with an error.
  style.border = ui::Border{ui::argb(0xFF9E9E9E), 1};
  style.enabledBorder = ui::Border{ui::argb(0xFF9E9E9E), 1};
  style.focusedBorder = ui::Border{accent, 2};
  style.errorBorder = ui::Border{red, 1};
  style.focusedErrorBorder = ui::Border{red, 2};
  return style;
}

SheetPasswordField::SheetPasswordField(const QString& key, QWidget* parent) : ui::TextField(parent) {
  setObjectName(key);
  setFieldStyle(sheetFieldStyle());
  // Keeps the input method from capitalising or predicting the password, and marks the text as
  // sensitive.
  input()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  setObscured(true);
  setSuffixIcon(ui::icon::visibilityOff);
  connect(this, &ui::TextField::suffixTapped, this, &SheetPasswordField::toggleShown);
}

void SheetPasswordField::toggleShown() {
  // hidden is the new obscured state: from obscured, hidden is false, the text shows and the icon
  // turns to visibility; a second tap obscures it again under visibilityOff.
  const bool hidden = !obscured();
  setObscured(hidden);
  setSuffixIcon(hidden ? ui::icon::visibilityOff : ui::icon::visibility);
}

MenuRow::MenuRow(char32_t icon, const QString& key, QWidget* parent)
    : QAbstractButton(parent),
      title_(new ui::Text),
      subtitle_(new ui::Text),
      detail_(new ui::Text),
      chevron_(new ui::Icon(ui::icon::chevronRightRounded, 24, ui::argb(kChevron))),
      trailingBox_(new QHBoxLayout) {
  setObjectName(key);
  setCursor(Qt::PointingHandCursor);
  ui::acceptKeyboardTaps(this, [this] { click(); }, 12);
  // Not a button's fixed height and minimum width: as narrow as the card, as
  // tall as its wrapped texts are then.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  title_->setObjectName(QStringLiteral("menu_row_title"));
  detail_->setObjectName(QStringLiteral("menu_row_detail"));
  auto* tile = new ui::DecoratedBox;
  tile->setObjectName(QStringLiteral("menu_row_tile"));
  tile->setFill(ui::withOpacity(ui::argb(kAccent), 0.10));
  tile->setCorners(ui::Corners::all(10));
  tile->setFixedSize(36, 36);
  auto* tileBox = new QHBoxLayout(tile);
  tileBox->setContentsMargins(0, 0, 0, 0);
  tileBox->addWidget(new ui::Icon(icon, 18, ui::argb(kAccent)), 0, Qt::AlignCenter);

  title_->setStyle({.color = ui::argb(kTitle), .size = 15, .weight = 500});
  subtitle_->setStyle({.color = ui::argb(kGrey), .size = 12});
  subtitle_->hide();
  detail_->setStyle({.color = ui::argb(kGrey), .size = 14, .weight = 600});
  detail_->hide();
  // Because the children let the mouse through, every press lands on the row, which then reports
  // isDown and emits clicked.
  for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(subtitle_), static_cast<QWidget*>(detail_),
                     chevron_, static_cast<QWidget*>(tile)}) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  texts->addStretch(1);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  texts->addStretch(1);

  trailingBox_->setContentsMargins(0, 0, 0, 0);
  trailingBox_->setSpacing(4);
  trailingBox_->addWidget(detail_, 0, Qt::AlignVCenter);
  trailingBox_->addWidget(chevron_, 0, Qt::AlignVCenter);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(16);
  row->addWidget(tile, 0, Qt::AlignVCenter);
  row->addLayout(texts, 1);
  row->addLayout(trailingBox_);
}

void MenuRow::setTitle(const QString& title) { title_->setText(title); }

void MenuRow::setSubtitle(std::optional<QString> subtitle) {
  subtitle_->setText(subtitle.value_or(QString()));
  subtitle_->setVisible(subtitle.has_value());
}

void MenuRow::setDetail(std::optional<QString> detail) {
  detail_->setText(detail.value_or(QString()));
  detail_->setVisible(detail.has_value());
}

void MenuRow::setTrailing(QWidget* trailing) {
  // Setting the same widget again does nothing. The old widget is taken out of the layout and
  // hidden, not deleted, so it stays a child of the row.
  if (trailing_ == trailing) return;
  if (trailing_) {
    trailingBox_->removeWidget(trailing_);
    trailing_->hide();
  }
  trailing_ = trailing;
  if (trailing_) {
    trailing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The trailing widget goes first in the box, before the detail text, and the chevron stays
    // hidden while one is set.
    trailingBox_->insertWidget(0, trailing_, 0, Qt::AlignVCenter);
    trailing_->show();
  }
  chevron_->setVisible(!trailing_);
}

// Each size query is raised to a floor of 56: texts needing 40 at a given width give 56, and texts
// wrapping to 70 give 70.
QSize MenuRow::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, 56)); }

QSize MenuRow::minimumSizeHint() const { return layout()->totalMinimumSize().expandedTo(QSize(0, 56)); }

int MenuRow::heightForWidth(int width) const { return std::max(56, layout()->totalHeightForWidth(width)); }

void MenuRow::paintEvent(QPaintEvent*) {
  // At rest the row paints nothing and the card shows through; pressed wins over focused, 8% of
  // the title colour against 4%.
  if (!isDown() && !hasFocus()) return;
  QPainter painter(this);
  painter.fillRect(rect(), ui::withOpacity(ui::argb(kTitle), isDown() ? 0.08 : 0.04));
}


MenuCard::MenuCard(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(1);  // the divider's line
}

void MenuCard::addRow(MenuRow* row) { column_->addWidget(row); }

void MenuCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The rectangle is inset by half a pixel so that the one-pixel antialiased border lies on whole
  // pixels.
  ui::paintBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::Corners::all(16), ui::argb(0xFFFAFAFA),
               ui::Border{ui::argb(0xFFF5F5F5), 1});
  bool first = true;
  const bool mirrored = layoutDirection() == Qt::RightToLeft;
  for (int i = 0; i < column_->count(); ++i) {
    QWidget* row = column_->itemAt(i)->widget();
    // first only flips on a visible row, so a hidden first row puts no divider above the next one.
    if (!row || row->isHidden()) continue;
    if (!first) {
      // The line fills the one-pixel gap above the row and leaves 54 on the leading side: in a
      // 300-wide card it spans 54 to 300, and 0 to 246 when mirrored.
      const int y = row->geometry().top() - 1;
      const QRect line = mirrored ? QRect(0, y, width() - 54, 1) : QRect(54, y, width() - 54, 1);
      painter.fillRect(line, ui::argb(0xFFF5F5F5));
    }
    first = false;
  }
}

QWidget* makeStatusChip(const QString& text, const QString& key) {
  auto* chip = new ui::DecoratedBox;
  chip->setObjectName(key);
  chip->setFill(ui::withOpacity(ui::argb(kAccent), 0.10));
  chip->setCorners(ui::Corners::all(12));
  auto* box = new QHBoxLayout(chip);
  box->setContentsMargins(10, 4, 10, 4);
  box->addWidget(new ui::Text(text, {.color = ui::argb(kAccent), .size = 12, .weight = 700}));
  return chip;
}

}  // namespace quenvex::screens
