/*
 * Builds the referral-code sheet as one column over a white panel with rounded top corners: a
 * handle bar, a title, a help line, a centred code field and a Done button. Return in the field
 * and a click on Done both call confirm, which closes the overlay with the normalised text.
 * retranslate rebuilds every style and text from the accent colour and the current language. It
 * runs at construction, on environment changes, on language changes and on reparenting.
 */
#include "screens/auth/referral_code_entry_sheet.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "ui/animation.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

// Longest code the field accepts; the input filter cuts anything longer.
constexpr int kReferralCodeLength = 6;

// Small rounded 36 by 4 bar at the top of the sheet, centred by the column.
QWidget* handleBar() {
  auto* bar = new ui::DecoratedBox;
  bar->setFill(ui::argb(0xFFE0E0E0));
  bar->setCorners(ui::Corners::all(2));
  bar->setFixedSize(36, 4);
  return bar;
}

}  // namespace

ReferralCodeEntrySheet::ReferralCodeEntrySheet(std::optional<QString> initialCode, QColor accent, QWidget* parent)
    : QWidget(parent),
      accent_(accent),
      title_(new ui::Text),
      help_(new ui::Text),
      input_(new ui::TextField),
      done_(new ui::Button) {
  setObjectName(QStringLiteral("referral_code_entry_sheet"));
  title_->setAlignment(Qt::AlignHCenter);
  help_->setAlignment(Qt::AlignHCenter);
  input_->setObjectName(QStringLiteral("referral_code_input"));
  // Filtered before the cut, so a pasted code keeps six of its letters and digits.
  input_->setInputFilter([kept = ui::lettersAndDigitsUpperCase()](const QString& text) {
    return kept(text).left(kReferralCodeLength);
  });
  // These hints only ask the on-screen keyboard for capitals without suggestions; normalised still
  // cleans whatever text arrives when the sheet is confirmed.
  input_->input()->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
  input_->setHint(QStringLiteral("XXXXXX"));
  // An absent initial code leaves the field empty, so the XXXXXX hint shows.
  input_->setText(initialCode.value_or(QString()));
  done_->setObjectName(QStringLiteral("referral_code_done"));
  // Tab-only focus means a click on Done does not take the focus away from the code field.
  done_->setFocusPolicy(Qt::TabFocus);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 12, 24, 28);
  column->setSpacing(0);
  column->addWidget(handleBar(), 0, Qt::AlignHCenter);
  column->addSpacing(18);
  column->addWidget(title_);
  column->addSpacing(8);
  column->addWidget(help_);
  column->addSpacing(20);
  column->addWidget(input_);
  column->addSpacing(18);
  column->addWidget(done_);

  connect(input_, &ui::TextField::submitted, this, &ReferralCodeEntrySheet::confirm);
  connect(done_, &QAbstractButton::clicked, this, &ReferralCodeEntrySheet::confirm);
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &ReferralCodeEntrySheet::retranslate);
  retranslate();
  // The focus request waits for the first frame, so the field is on screen when it takes the
  // focus.
  ui::afterFirstFrame(this, [this] { input_->input()->setFocus(Qt::OtherFocusReason); });
}

// Trims, upper-cases and drops every character outside A–Z and 0–9, so " ab-12c " becomes "AB12C";
// input with no such characters gives an empty string.
QString ReferralCodeEntrySheet::normalised(const QString& text) {
  static const QRegularExpression notCodeCharacter(QStringLiteral("[^A-Z0-9]"));
  return text.trimmed().toUpper().remove(notCodeCharacter);
}

// Closes the overlay with the cleaned code as a QVariant string, even when that string is empty.
void ReferralCodeEntrySheet::confirm() { ui::closeOverlay(this, QVariant(normalised(input_->text()))); }

// The styles depend on accent_ as well as on the texts, so both are reapplied together on each
// call.
void ReferralCodeEntrySheet::retranslate() {
  const auto texts = l10n(this);
  title_->setStyle({.color = accent_, .size = 18, .weight = 700});
  title_->setText(texts->authAddReferralCode());
  help_->setStyle({.color = ui::withOpacity(accent_, 0.55), .size = 13});
  help_->setText(texts->authReferralHelp());

  ui::TextFieldStyle field;
  field.text = {.color = accent_, .size = 22, .weight = 800, .letterSpacing = 6};
  field.hint = {.color = ui::withOpacity(accent_, 0.25), .size = 22, .weight = 800, .letterSpacing = 6};
  field.fill = ui::argb(0xFFFFF6D6);
  field.padding = QMargins(0, 16, 0, 16);
  field.radius = 16;
  // Centred text with no floating label keeps both the hint and the code in the middle of the
  // filled box.
  field.textAlignment = Qt::AlignHCenter;
  field.floatingLabel = false;
  input_->setFieldStyle(field);

  ui::ButtonStyle button;
  button.fill = accent_;
  button.foreground = Qt::white;
  button.label = {.size = 15, .weight = 700};
  button.radius = 24;
  button.padding = QMargins(0, 14, 0, 14);
  button.fullWidth = true;
  done_->setButtonStyle(button);
  done_->setText(texts->vpnRenewDone());
}

// Paints the sheet's white panel and rounds only its top corners, at 24.
void ReferralCodeEntrySheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paintBox(painter, QRectF(rect()), ui::Corners::top(24), Qt::white);
}

// Reapplies the texts when the application language changes, then passes the event on to QWidget.
void ReferralCodeEntrySheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

bool ReferralCodeEntrySheet::event(QEvent* event) {
  // Built before it joins the window: take the window's texts once inside.
  if (event->type() == QEvent::ParentChange) retranslate();
  return QWidget::event(event);
}

}  // namespace quenvex::screens
