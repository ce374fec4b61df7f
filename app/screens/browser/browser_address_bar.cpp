/*
 * Builds the browser's address bar: a search icon, a frameless line edit and a go button, on a
 * rounded filled background fixed at 44 pixels high. Return in the field and a click on go both
 * emit submitted. The owner reads the address with text and sets it with setText.
 * makeBrowserIconButton makes square, transparent icon buttons, including the go button.
 */
#include "screens/browser/browser_address_bar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "l10n/l10n.h"
#include "screens/browser/browser_look.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/style.h"

namespace quenvex::screens {

// The button side is the icon size plus 16, rounded; a size of 20 gives a 36 by 36 button, leaving
// 8 pixels around the icon.
ui::Button* makeBrowserIconButton(char32_t icon, const QString& objectName, double iconSize) {
  auto* button = new ui::Button;
  button->setObjectName(objectName);
  button->setButtonStyle(ui::ButtonStyle{
      .fill = Qt::transparent,
      .foreground = ui::argb(browser_look::onSurfaceMuted),
      .disabledForeground = ui::withOpacity(ui::argb(browser_look::onSurface), 0.38),
      .iconSize = iconSize,
      .iconGap = 0,
      .radius = 20,
  });
  button->setIcon(icon);
  const int side = qRound(iconSize + 16);
  button->setFixedSize(side, side);
  return button;
}

BrowserAddressBar::BrowserAddressBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("browser_address_bar"));
  // Addresses read left to right, in Persian too.
  setLayoutDirection(Qt::LeftToRight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 4, 0);
  row->setSpacing(6);
  row->addWidget(new ui::Icon(browser_look::iconSearch, 20, ui::argb(browser_look::onSurfaceMuted)));

  input_ = new QLineEdit;
  input_->setObjectName(QStringLiteral("browser_address_input"));
  input_->setFrame(false);
  input_->setLayoutDirection(Qt::LeftToRight);
  input_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
  input_->setFont(ui::textFont(15));
  // The transparent background lets the rounded fill from paintEvent show through.
  input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: #1D1B20; }"));
  connect(input_, &QLineEdit::returnPressed, this, &BrowserAddressBar::submitted);
  row->addWidget(input_, 1);

  go_ = makeBrowserIconButton(browser_look::iconForward, QStringLiteral("browser_go"), 20);
  connect(go_, &QAbstractButton::clicked, this, &BrowserAddressBar::submitted);
  row->addWidget(go_);
  setFixedHeight(44);
  retranslate();
}

QString BrowserAddressBar::text() const { return input_->text(); }

// The cursor goes back to the start so that a long address shows its beginning.
void BrowserAddressBar::setText(const QString& text) {
  input_->setText(text);
  input_->setCursorPosition(0);
}

// Takes the placeholder and the go button's tooltip from the current texts; the constructor calls
// this once.
void BrowserAddressBar::retranslate() {
  const auto texts = l10n(this);
  input_->setPlaceholderText(texts->browserSearchHint());
  go_->setToolTip(texts->browserGo());
}

// Fills the whole bar with a rounded rectangle of radius 8 and no outline.
void BrowserAddressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ui::argb(browser_look::surfaceContainerHighest));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace quenvex::screens
