/*
 * Runs the two-factor sheet: an idle panel with the status card, an enrolment panel with the QR
 * code, the copyable key and a code entry, and a confirmation panel for turning it off. The fields
 * stage_, enrollment_, busy_ and error_ hold the sheet's state; every action changes them and then
 * calls render, which derives all visibility, texts and button states from them. One code field is
 * shared, and render moves it into the slot of whichever code panel is current. Actions run as
 * detached coroutines that copy the service and check a liveness guard after each wait, and an
 * accepted code returns the sheet to idle through settle.
 */
#include "screens/account/two_factor_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/account/account_sheet_parts.h"
#include "screens/account/qr_code_view.h"
#include "services/dev_log.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/painters.h"
#include "ui/snack_bars.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace quenvex::screens {

namespace {

using namespace std::chrono_literals;
using namespace account_look;

const QString kTwoFactorSheetLogger = QStringLiteral("TwoFactorSheet");
constexpr char32_t kTwoFactorTileIcon = 0xF00CA;
constexpr char32_t kTwoFactorOffIcon = 0xF887;
constexpr char32_t kTwoFactorOnIcon = 0xF026F;
constexpr char32_t kCopyIcon = 0xF66C;
constexpr int kTotpLength = 6;

// A column with no margins and no spacing, so every gap in the panels comes from an explicit
// addSpacing call.
QVBoxLayout* columnOf(QWidget* panel) {
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

// Space and the error line, shown together.
QWidget* errorBlock(ui::Text* line, int above) {
  // The block must be the line's parent, because setError toggles line->parentWidget(); the line
  // itself always stays shown.
  auto* block = new QWidget;
  auto* column = columnOf(block);
  column->addSpacing(above);
  column->addWidget(line);
  line->show();
  // Hidden until there is an error, so with no error the spacing above the line collapses as well.
  block->hide();
  return block;
}

// The end both code stages share: the slot the code field moves into, the
// error line under it and the stage's action button.
struct TwoFactorCodeEntry {
  QWidget* slot;
  ui::Text* error;
  ui::Button* button;
};

TwoFactorCodeEntry addTwoFactorCodeEntry(QVBoxLayout* column, const QString& buttonKey, QColor fill) {
  TwoFactorCodeEntry entry{new QWidget, new ui::Text, new ui::Button};
  // The slot gets an empty column so that render can move the shared code field into it through
  // slot->layout()->addWidget.
  columnOf(entry.slot);
  column->addWidget(entry.slot);
  entry.error->setObjectName(QStringLiteral("two_factor_error"));
  entry.error->setStyle({.color = ui::argb(kErrorRed), .size = 13, .weight = 600});
  column->addWidget(errorBlock(entry.error, 12));
  column->addSpacing(20);
  entry.button->setObjectName(buttonKey);
  entry.button->setFocusPolicy(Qt::TabFocus);
  entry.button->setButtonStyle(sheetActionStyle(fill));
  column->addWidget(entry.button);
  return entry;
}

// Depends on the line sitting in its errorBlock: the parent block's visibility follows has_value,
// so nullopt hides both the text and the space above it.
void setError(ui::Text* line, const std::optional<QString>& error) {
  line->setText(error.value_or(QString()));
  line->parentWidget()->setVisible(error.has_value());
}

// Starts from the sheet's field style and overrides it; the hint uses the same size, weight and
// letter spacing as the typed digits, and with no floating label the centred hint stays inside the
// field.
ui::TextFieldStyle codeFieldStyle() {
  ui::TextFieldStyle style = sheetFieldStyle();
  style.text = {.color = ui::argb(0xFF1F1F1F), .size = 22, .weight = 600, .letterSpacing = 6};
  style.hint = {.color = ui::argb(kGrey), .size = 22, .weight = 600, .letterSpacing = 6};
  style.padding = QMargins(20, 20, 20, 20);
  style.textAlignment = Qt::AlignHCenter;
  style.floatingLabel = false;
  return style;
}

}  // namespace

TwoFactorSheet::TwoFactorSheet(bool enabled, std::shared_ptr<app::SecurityService> service, QWidget* parent)
    : AccountSheetPanel({.initial = 0.75, .minimum = 0.5, .maximum = 0.95},
                        {.insets = QMargins(24, 0, 24, 32), .belowHandle = 20}, parent),
      service_(std::move(service)),
      enabled_(enabled),
      header_(new SheetHeader(kTwoFactorTileIcon, 22)),
      code_(new ui::TextField) {
  setObjectName(QStringLiteral("two_factor_sheet"));
  code_->setObjectName(QStringLiteral("two_factor_code"));
  code_->setFieldStyle(codeFieldStyle());
  // The filter keeps input to digits and at most kTotpLength of them; typedCode still requires
  // exactly that length.
  code_->setInputFilter(ui::digitsUpTo(kTotpLength));
  code_->setNumericKeyboard(true);
  code_->setHint(QStringLiteral("••••••"));

  // The panels must exist before retranslate, which fills their texts, and before render, which
  // reads every panel pointer.
  idlePanel_ = buildIdlePanel();
  enrolPanel_ = buildEnrolPanel();
  confirmPanel_ = buildConfirmPanel();

  list()->addWidget(header_);
  list()->addSpacing(24);
  list()->addWidget(idlePanel_);
  list()->addWidget(enrolPanel_);
  list()->addWidget(confirmPanel_);

  // Enter in the code field runs the current stage's action: verify while enrolling, disable while
  // confirming, and nothing while idle.
  connect(code_, &ui::TextField::submitted, this, [this] {
    if (stage_ == Stage::enrolling) ui::detach(verify(), kTwoFactorSheetLogger);
    if (stage_ == Stage::confirming) ui::detach(disable(), kTwoFactorSheetLogger);
  });
  // retranslate ends in render, which places the code field and shows only the idle panel for the
  // starting stage.
  retranslate();
}

// The status card's tint, icon and texts are left for render to set from enabled_; here only the
// structure and the button's link to primaryAction are built.
QWidget* TwoFactorSheet::buildIdlePanel() {
  auto* panel = new QWidget;
  auto* column = columnOf(panel);
  statusCard_ = new ui::DecoratedBox;
  statusCard_->setObjectName(QStringLiteral("two_factor_status_card"));
  statusCard_->setCorners(ui::Corners::all(16));
  auto* row = new QHBoxLayout(statusCard_);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(14);
  statusIcon_ = new ui::Icon(kTwoFactorOffIcon, 28, ui::argb(kDanger));
  row->addWidget(statusIcon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  statusLine_ = new ui::Text;
  statusLine_->setObjectName(QStringLiteral("two_factor_status_line"));
  statusDescription_ = new ui::Text;
  statusDescription_->setStyle({.color = ui::argb(0xFF616161), .size = 13, .lineHeight = 1.4});
  texts->addWidget(statusLine_);
  texts->addWidget(statusDescription_);
  row->addLayout(texts, 1);
  column->addWidget(statusCard_);
  idleError_ = new ui::Text;
  idleError_->setObjectName(QStringLiteral("two_factor_error"));
  idleError_->setStyle({.color = ui::argb(kErrorRed), .size = 13, .weight = 600});
  column->addWidget(errorBlock(idleError_, 14));
  column->addSpacing(20);
  idleButton_ = new ui::Button;
  idleButton_->setObjectName(QStringLiteral("two_factor_idle_button"));
  idleButton_->setFocusPolicy(Qt::TabFocus);
  column->addWidget(idleButton_);
  connect(idleButton_, &QAbstractButton::clicked, this, &TwoFactorSheet::primaryAction);
  return panel;
}

QWidget* TwoFactorSheet::buildEnrolPanel() {
  auto* panel = new QWidget;
  auto* column = columnOf(panel);
  scanStep_ = new ui::Text;
  scanStep_->setAlignment(Qt::AlignHCenter);
  scanStep_->setStyle({.color = ui::argb(kTitle), .size = 14, .weight = 600});
  column->addWidget(scanStep_);
  column->addSpacing(14);

  auto* qrBox = new ui::DecoratedBox;
  qrBox->setFill(Qt::white);
  qrBox->setBorder(ui::Border{ui::argb(0xFFEEEEEE), 1});
  qrBox->setCorners(ui::Corners::all(20));
  auto* qrLayout = new QHBoxLayout(qrBox);
  qrLayout->setContentsMargins(16, 16, 16, 16);
  qr_ = new QrCodeView;
  qrLayout->addWidget(qr_);
  column->addWidget(qrBox, 0, Qt::AlignHCenter);
  column->addSpacing(14);

  manualPrompt_ = new ui::Text;
  manualPrompt_->setAlignment(Qt::AlignHCenter);
  manualPrompt_->setStyle({.color = ui::argb(0xFF757575), .size = 13});
  column->addWidget(manualPrompt_);
  column->addSpacing(8);

  auto* chip = new ui::DecoratedBox;
  chip->setObjectName(QStringLiteral("two_factor_secret_chip"));
  chip->setFill(ui::argb(0xFFF5F5F5));
  chip->setCorners(ui::Corners::all(10));
  chip->setCursor(Qt::PointingHandCursor);
  auto* chipRow = new QHBoxLayout(chip);
  chipRow->setContentsMargins(14, 10, 14, 10);
  chipRow->setSpacing(10);
  secretText_ = new ui::Text;
  secretText_->setObjectName(QStringLiteral("two_factor_secret"));
  // The key reads left to right even when the layout runs right to left.
  secretText_->setReadingDirection(Qt::LeftToRight);
  chipRow->addWidget(secretText_);
  chipRow->addWidget(new ui::Icon(kCopyIcon, 16, ui::argb(0xFF757575)), 0, Qt::AlignVCenter);
  // Mouse clicks on the chip go through eventFilter, which copies the key on a left-button
  // release.
  chip->installEventFilter(this);
  // A keyboard user copies the key too.
  ui::acceptKeyboardTaps(chip, [this] { copySecret(); }, 10);
  secretChip_ = chip;
  column->addWidget(chip, 0, Qt::AlignHCenter);
  column->addSpacing(24);

  codeStep_ = new ui::Text;
  codeStep_->setStyle({.color = ui::argb(kTitle), .size = 14, .weight = 600});
  column->addWidget(codeStep_);
  column->addSpacing(12);
  const TwoFactorCodeEntry entry =
      addTwoFactorCodeEntry(column, QStringLiteral("two_factor_verify_button"), ui::argb(kAccent));
  enrolCodeSlot_ = entry.slot;
  enrolError_ = entry.error;
  verifyButton_ = entry.button;
  // The verify button runs verify as a detached task whose failures are logged under the sheet's
  // logger.
  connect(verifyButton_, &QAbstractButton::clicked, this, [this] { ui::detach(verify(), kTwoFactorSheetLogger); });
  return panel;
}

QWidget* TwoFactorSheet::buildConfirmPanel() {
  auto* panel = new QWidget;
  auto* column = columnOf(panel);
  auto* note = new ui::DecoratedBox;
  note->setFill(ui::withOpacity(ui::argb(kDanger), 0.08));
  note->setBorder(ui::Border{ui::withOpacity(ui::argb(kDanger), 0.20), 1});
  note->setCorners(ui::Corners::all(16));
  auto* noteBox = new QVBoxLayout(note);
  noteBox->setContentsMargins(16, 16, 16, 16);
  confirmNote_ = new ui::Text;
  confirmNote_->setStyle({.color = ui::argb(kTitle), .size = 13, .lineHeight = 1.4});
  noteBox->addWidget(confirmNote_);
  column->addWidget(note);
  column->addSpacing(20);
  const TwoFactorCodeEntry entry =
      addTwoFactorCodeEntry(column, QStringLiteral("two_factor_disable_button"), ui::argb(kDanger));
  confirmCodeSlot_ = entry.slot;
  confirmError_ = entry.error;
  disableButton_ = entry.button;
  connect(disableButton_, &QAbstractButton::clicked, this, [this] { ui::detach(disable(), kTwoFactorSheetLogger); });
  return panel;
}

// Sets only the texts that do not depend on state; the status line, the description and the idle
// button depend on enabled_, so the closing render call sets them.
void TwoFactorSheet::retranslate() {
  const auto texts = l10n(this);
  header_->setTexts(texts->twoFactorTitle(), texts->twoFactorSubtitle());
  scanStep_->setText(texts->twoFactorScanCodeStep());
  manualPrompt_->setText(texts->twoFactorManualKeyPrompt());
  codeStep_->setText(texts->twoFactorEnterCodeStep());
  verifyButton_->setText(texts->twoFactorVerifyEnable());
  confirmNote_->setText(texts->twoFactorDisableConfirm());
  disableButton_->setText(texts->twoFactorTurnOffButton());
  render();
}

// Derives everything visible from the state fields, so any change only needs to be followed by
// another call.
void TwoFactorSheet::render() {
  const auto texts = l10n(this);
  idlePanel_->setVisible(stage_ == Stage::idle);
  // The enrolment panel needs both the stage and an enrolment; enrolling without one shows no
  // panel.
  enrolPanel_->setVisible(stage_ == Stage::enrolling && enrollment_.has_value());
  confirmPanel_->setVisible(stage_ == Stage::confirming);

  // The tint is the accent colour when two-factor is on and the danger colour when it is off; the
  // card, icon and status line all use it.
  const QColor tint = ui::argb(enabled_ ? kAccent : kDanger);
  statusCard_->setFill(ui::withOpacity(tint, 0.08));
  statusCard_->setBorder(ui::Border{ui::withOpacity(tint, 0.20), 1});
  statusIcon_->setCodePoint(enabled_ ? kTwoFactorOnIcon : kTwoFactorOffIcon);
  statusIcon_->setColor(tint);
  statusLine_->setStyle({.color = tint, .size = 15, .weight = 700});
  statusLine_->setText(texts->twoFactorAuthenticatorStatus(enabled_ ? texts->securityOn() : texts->notificationsOff()));
  statusDescription_->setText(enabled_ ? texts->twoFactorOnDescription() : texts->twoFactorOffDescription());
  // The button's fill is the action's, not the status's: setting up is the
  // accent, turning off the danger colour.
  idleButton_->setButtonStyle(sheetActionStyle(ui::argb(enabled_ ? kDanger : kAccent)));
  idleButton_->setText(enabled_ ? texts->twoFactorTurnOff() : texts->twoFactorSetup());

  if (enrollment_) {
    // setData is called only when the enrolment address has changed, so repeated renders leave the
    // current QR code alone.
    if (qr_->data() != enrollment_->otpauthUri) qr_->setData(enrollment_->otpauthUri);
    secretText_->setRuns({{enrollment_->secret,
                           {.color = ui::argb(kTitle),
                            .size = 13,
                            .weight = 600,
                            .letterSpacing = 0.5,
                            .family = QStringLiteral("DejaVu Sans Mono")}}});
  }

  // The one code field lives in the panel that asks for it. Moved there, it
  // keeps its place in the focus chain (the end, where it first came in), so
  // the panel's button is put after it: Tab reaches the code before the
  // button that sends it.
  const bool confirming = stage_ == Stage::confirming;
  // In every stage except confirming, including idle, the field sits in the enrolment slot.
  QWidget* slot = confirming ? confirmCodeSlot_ : enrolCodeSlot_;
  if (code_->parentWidget() != slot) {
    // Adding the field to the other slot's layout reparents it out of the previous slot.
    slot->layout()->addWidget(code_);
    // A widget is hidden when its parent changes, so it is shown again.
    code_->show();
  }
  QWidget::setTabOrder(code_->input(), confirming ? disableButton_ : verifyButton_);

  // All three lines are cleared first, and only the current stage's line then shows error_, so no
  // error stays behind in a panel that was left.
  for (ui::Text* line : {idleError_, enrolError_, confirmError_}) setError(line, std::nullopt);
  ui::Text* errorLine = stage_ == Stage::idle ? idleError_ : stage_ == Stage::enrolling ? enrolError_ : confirmError_;
  setError(errorLine, error_);

  // busy_ disables all three buttons at once and shows their spinners, so a second request cannot
  // start while one is waiting.
  for (ui::Button* button : {idleButton_, verifyButton_, disableButton_}) {
    button->setLoading(busy_);
    button->setEnabled(!busy_);
  }
}

// On the chip, both the press and the release are consumed; the copy happens only on a left-button
// release.
bool TwoFactorSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == secretChip_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    copySecret();
    return true;
  }
  if (watched == secretChip_ && event->type() == QEvent::MouseButtonPress) return true;
  return AccountSheetPanel::eventFilter(watched, event);
}

void TwoFactorSheet::copySecret() {
  // Without an enrolment there is no key: nothing is copied and no snack bar appears.
  if (!enrollment_) return;
  QGuiApplication::clipboard()->setText(enrollment_->secret);
  if (auto* snackBars = ui::SnackBars::of(this)) {
    snackBars->show({.text = l10n(this)->twoFactorSecretCopied(), .duration = 2s});
  }
}

// When two-factor is on, the first call to disable only opens the confirmation panel; when it is
// off, enrolment starts.
void TwoFactorSheet::primaryAction() {
  if (busy_) return;
  if (enabled_) {
    ui::detach(disable(), kTwoFactorSheetLogger);
  } else {
    ui::detach(startEnrollment(), kTwoFactorSheetLogger);
  }
}

QCoro::Task<void> TwoFactorSheet::startEnrollment() {
  if (busy_) co_return;
  busy_ = true;
  error_.reset();
  render();
  // The shared pointer is copied into the coroutine frame, so the service outlives the wait even
  // if the sheet is destroyed.
  const std::shared_ptr<app::SecurityService> service = service_;
  ui::Mounted alive(this);
  std::optional<app::TwoFactorEnrollment> started;
  std::optional<QString> failure;
  try {
    // Only SecurityServiceException carries a message meant for the user; any other exception is
    // logged and shown as the generic text.
    started = co_await service->twoFactorEnrollStart();
  } catch (const app::SecurityServiceException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    app::devLog(kTwoFactorSheetLogger, QStringLiteral("[2fa] enrolment failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    failure = QString();
  }
  // A sheet destroyed during the wait is not touched again.
  if (!alive) co_return;
  busy_ = false;
  if (started) {
    enrollment_ = std::move(started);
    stage_ = Stage::enrolling;
  } else {
    // The service's own message is shown as it is; an empty failure becomes the localized
    // start-failed text.
    error_ = failure->isEmpty() ? l10n(this)->twoFactorEnrollmentStartFailed() : *failure;
  }
  render();
}

namespace {

// Sends one code-checked request. Nothing when it went through; the service's
// own message when it refused; an empty text for any other failure (logged).
QCoro::Task<std::optional<QString>> sendTwoFactorCode(QCoro::Task<void> request, const QString& what) {
  try {
    // The request is moved in and awaited inside the try block, so its exceptions reach these
    // handlers.
    co_await std::move(request);
  } catch (const app::SecurityServiceException& error) {
    co_return error.message();
  } catch (const std::exception& error) {
    app::devLog(kTwoFactorSheetLogger,
                QStringLiteral("[2fa] %1 failed: %2").arg(what, QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    // An empty text marks a failure that did not come from the service; each caller replaces it
    // with its own generic message.
    co_return QString();
  }
  co_return std::nullopt;
}

}  // namespace

// The typed code when it has the authenticator's length; otherwise the sheet
// says so and there is nothing to send.
std::optional<QString> TwoFactorSheet::typedCode() {
  // Trimmed before counting, so " 123456" passes as "123456"; "12345" shows the enter-code error
  // and returns nothing.
  const QString code = code_->text().trimmed();
  if (code.size() == kTotpLength) return code;
  error_ = l10n(this)->twoFactorEnterCode();
  render();
  return std::nullopt;
}

// The sheet after a code was accepted: idle, the field cleared, and the
// snack bar saying so.
void TwoFactorSheet::settle(bool enabled, const QString& snack) {
  enabled_ = enabled;
  stage_ = Stage::idle;
  // The enrolment is dropped, so its key and QR code are no longer rendered, and a later setup
  // asks the server again.
  enrollment_.reset();
  code_->setText(QString());
  render();
  if (auto* snackBars = ui::SnackBars::of(this)) snackBars->show({.text = snack, .duration = 4s});
}

QCoro::Task<void> TwoFactorSheet::verify() {
  // Acts only while enrolling, so a stray submit or click in another stage does nothing.
  if (busy_ || stage_ != Stage::enrolling) co_return;
  const std::optional<QString> code = typedCode();
  // An invalid code has already shown its error through typedCode; busy_ stays false, so the user
  // can type again.
  if (!code) co_return;
  busy_ = true;
  error_.reset();
  render();
  const std::shared_ptr<app::SecurityService> service = service_;
  ui::Mounted alive(this);
  const std::optional<QString> failure =
      co_await sendTwoFactorCode(service->twoFactorEnrollVerify(*code), QStringLiteral("verify"));
  // After the wait the sheet touches itself only if it still exists.
  if (!alive) co_return;
  busy_ = false;
  if (failure) {
    error_ = failure->isEmpty() ? l10n(this)->twoFactorVerificationFailed() : *failure;
    render();
    co_return;
  }
  settle(true, l10n(this)->twoFactorEnabledSnack());
}

QCoro::Task<void> TwoFactorSheet::disable() {
  if (busy_) co_return;
  // Turning off takes two calls: the first, from the idle button, only opens the confirmation
  // panel with an empty field and no error; only a call made while confirming sends the code.
  if (stage_ != Stage::confirming) {
    stage_ = Stage::confirming;
    error_.reset();
    code_->setText(QString());
    render();
    co_return;
  }
  const std::optional<QString> code = typedCode();
  if (!code) co_return;
  busy_ = true;
  error_.reset();
  render();
  const std::shared_ptr<app::SecurityService> service = service_;
  ui::Mounted alive(this);
  const std::optional<QString> failure =
      co_await sendTwoFactorCode(service->twoFactorDisable(*code), QStringLiteral("disable"));
  if (!alive) co_return;
  busy_ = false;
  if (failure) {
    // A refused code keeps the sheet confirming, with the error under the field.
    error_ = failure->isEmpty() ? l10n(this)->twoFactorDisableFailed() : *failure;
    render();
    co_return;
  }
  settle(false, l10n(this)->twoFactorDisabledSnack());
}

}  // namespace quenvex::screens
