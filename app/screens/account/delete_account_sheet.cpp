/*
 * Implements the account deletion sheet and the dialog that confirms it. The sheet shows a warning
 * box and a password field. submit() rejects an empty password, then opens
 * DeleteAccountConfirmDialog and awaits its route result. Only a true result leads to the security
 * service's deletion, after which the navigation stack is replaced with the sign-in page. busy_
 * and error_ hold the sheet's state, and render() copies them onto the error line and the button.
 * The dialog is a fixed-width painted card whose two buttons close its overlay with false or true.
 */
#include "screens/account/delete_account_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/account/account_sheet_parts.h"
#include "screens/auth/auth_page.h"
#include "services/dev_log.h"
#include "services/security_service.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

const QString kDeleteAccountLogger = QStringLiteral("DeleteAccountSheet");
constexpr char32_t kDeleteIcon = 0xF695;

}  // namespace

using namespace account_look;

DeleteAccountSheet::DeleteAccountSheet(QWidget* parent)
    : AccountSheetPanel({.initial = 0.6, .minimum = 0.45, .maximum = 0.92},
                        {.insets = QMargins(24, 0, 24, 32), .belowHandle = 20, .maxWidth = 560}, parent),
      header_(new SheetHeader(kDeleteIcon, 22, ui::argb(kDanger))),
      warning_(new ui::Text),
      password_(new SheetPasswordField(QStringLiteral("delete_password_field"))),
      errorLine_(makeErrorLine(QStringLiteral("delete_error"))),
      submit_(new ui::Button) {
  setObjectName(QStringLiteral("delete_account_sheet"));
  // The warning card uses the danger colour at 6% opacity for the fill and 20% for a 1-pixel
  // border.
  auto* warningBox = new ui::DecoratedBox;
  warningBox->setObjectName(QStringLiteral("delete_warning"));
  warningBox->setFill(ui::withOpacity(ui::argb(kDanger), 0.06));
  warningBox->setBorder(ui::Border{ui::withOpacity(ui::argb(kDanger), 0.20), 1});
  warningBox->setCorners(ui::Corners::all(16));
  auto* warningColumn = new QVBoxLayout(warningBox);
  warningColumn->setContentsMargins(16, 16, 16, 16);
  warning_->setStyle({.color = ui::argb(0xFF6B6B85), .size = 13, .lineHeight = 1.4});
  warningColumn->addWidget(warning_);

  // As in the password sheet, render() hides errorLine_->parentWidget(). This block therefore
  // carries the 14-pixel gap in and out with the text.
  auto* errorBlock = new QWidget;
  auto* errorColumn = new QVBoxLayout(errorBlock);
  errorColumn->setContentsMargins(0, 14, 0, 0);
  errorColumn->addWidget(errorLine_);
  errorLine_->show();

  submit_->setObjectName(QStringLiteral("delete_submit"));
  submit_->setButtonStyle(sheetActionStyle(ui::argb(kDanger)));
  // Focus reaches the button only by Tab, not by clicking.
  submit_->setFocusPolicy(Qt::TabFocus);

  list()->addWidget(header_);
  list()->addSpacing(22);
  list()->addWidget(warningBox);
  list()->addSpacing(20);
  list()->addWidget(password_);
  list()->addWidget(errorBlock);
  list()->addSpacing(24);
  list()->addWidget(submit_);

  connect(submit_, &QAbstractButton::clicked, this, [this] { ui::detach(submit(), kDeleteAccountLogger); });
  // Enter in the password field starts the same submit as the button.
  connect(password_, &ui::TextField::submitted, this, [this] { ui::detach(submit(), kDeleteAccountLogger); });
  retranslate();
}

// Refreshes every text and then renders, so the error block and button state are reapplied.
void DeleteAccountSheet::retranslate() {
  const auto texts = l10n(this);
  header_->setTexts(texts->profileDeleteAccount(), texts->deleteAccountSubtitle());
  warning_->setText(texts->deleteAccountWarning());
  password_->setLabel(texts->authPassword());
  submit_->setText(texts->deleteAccountSubmit());
  render();
}

void DeleteAccountSheet::render() {
  errorLine_->setText(error_.value_or(QString()));
  errorLine_->parentWidget()->setVisible(error_.has_value());
  submit_->setLoading(busy_);
  submit_->setEnabled(!busy_);
}

QCoro::Task<void> DeleteAccountSheet::submit() {
  if (busy_) co_return;
  // Exactly as typed: a password of one blank is a password.
  const QString password = password_->text();
  // An empty field never reaches the dialog: it only sets an error and leaves busy_ false.
  if (password.isEmpty()) {
    error_ = l10n(this)->deleteAccountEnterPassword();
    render();
    co_return;
  }
  // Taken before the dialog because the sheet can be destroyed while the dialog waits.
  ui::Mounted alive(this);
  const ui::RouteResult answer = co_await ui::showDialog(this, new DeleteAccountConfirmDialog);
  if (!alive) co_return;
  // Deletion goes ahead only for a result that converts to true. No result, or false from Cancel,
  // ends here without a request.
  if (!answer || !answer->toBool()) co_return;
  // Checked again after the dialog because the first check ran before the await, and another
  // submit call may have set busy_ meanwhile.
  if (busy_) co_return;
  busy_ = true;
  error_.reset();
  render();
  // Taken now: the user lands on sign-in even if this sheet is closed
  // while the deletion runs.
  const QPointer<ui::Navigator> navigator = ui::Navigator::of(this);
  std::optional<QString> failure;
  try {
    // A fresh service object is made for each deletion and lives in the coroutine frame, not in
    // the sheet.
    app::SecurityService security;
    // On success the service has already ended the session.
    co_await security.deleteAccount(password);
    app::devLog(kDeleteAccountLogger, QStringLiteral("[delete] account deleted"));
    // The navigator pointer is null if it has been destroyed, and then no page is pushed.
    // Otherwise sign-in becomes the only page. This path returns without touching busy_ or the
    // sheet.
    if (navigator) ui::detach(navigator->pushAndRemoveAll(new AuthPage), kDeleteAccountLogger);
    co_return;
  } catch (const app::SecurityServiceException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    app::devLog(kDeleteAccountLogger, QStringLiteral("[delete] failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    // An empty string stands for an unexpected failure and becomes the generic localized message
    // below.
    failure = QString();
  }
  if (!alive) co_return;
  // failure always holds a value here, because the try block leaves normally only through its
  // co_return. A server message is shown as given; an empty one becomes the generic text.
  error_ = failure->isEmpty() ? l10n(this)->deleteAccountFailed() : *failure;
  busy_ = false;
  render();
}

DeleteAccountConfirmDialog::DeleteAccountConfirmDialog(QWidget* parent)
    : QWidget(parent), title_(new ui::Text), body_(new ui::Text), cancel_(new ui::Button), confirm_(new ui::Button) {
  setObjectName(QStringLiteral("delete_confirm_dialog"));
  setFixedWidth(kWidth);
  title_->setStyle({.color = ui::argb(0xFF1D1B20), .size = 24});
  body_->setStyle({.color = ui::argb(0xFF49454F), .size = 14, .lineHeight = 1.4});
  cancel_->setObjectName(QStringLiteral("delete_confirm_cancel"));
  confirm_->setObjectName(QStringLiteral("delete_confirm_action"));
  for (ui::Button* button : {cancel_, confirm_}) button->setFocusPolicy(Qt::TabFocus);
  // The flat accent style for Cancel. The Delete button copies it and overrides the fill, text
  // colour and padding, so the two buttons keep the same height, radius and label.
  ui::ButtonStyle text;
  text.foreground = ui::argb(kAccent);
  text.label = {.size = 14, .weight = 500};
  text.radius = 20;
  text.height = 40;
  text.padding = QMargins(12, 0, 12, 0);
  cancel_->setButtonStyle(text);
  ui::ButtonStyle filled = text;
  filled.fill = ui::argb(kDanger);
  filled.foreground = Qt::white;
  filled.padding = QMargins(24, 0, 24, 0);
  confirm_->setButtonStyle(filled);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  // The stretch pushes both buttons to the right edge.
  actions->addStretch(1);
  actions->addWidget(cancel_);
  actions->addWidget(confirm_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(title_);
  column->addSpacing(16);
  column->addWidget(body_);
  column->addSpacing(24);
  column->addLayout(actions);

  // The overlay's result is false for Cancel and true for Delete. submit() reads this value as its
  // answer.
  connect(cancel_, &QAbstractButton::clicked, this, [this] { ui::closeOverlay(this, QVariant(false)); });
  connect(confirm_, &QAbstractButton::clicked, this, [this] { ui::closeOverlay(this, QVariant(true)); });
  retranslate();
}

// The width is always kWidth, which is 320. When the layout supports height-for-width, the height
// is computed at 320 so the wrapped body grows the dialog. Otherwise the layout's plain size hint
// height is used.
QSize DeleteAccountConfirmDialog::sizeHint() const {
  // The wrapped body decides the height at the dialog's width.
  return {kWidth, layout()->hasHeightForWidth() ? layout()->heightForWidth(kWidth) : layout()->sizeHint().height()};
}

void DeleteAccountConfirmDialog::retranslate() {
  const auto texts = l10n(this);
  title_->setText(texts->deleteAccountConfirmTitle());
  body_->setText(texts->deleteAccountConfirmBody());
  cancel_->setText(texts->cancel());
  confirm_->setText(texts->deleteAccountConfirmAction());
}

// Texts are reloaded both when the dialog gets a new parent and when the language changes. Every
// event is still passed on to QWidget.
bool DeleteAccountConfirmDialog::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) retranslate();
  return QWidget::event(event);
}

void DeleteAccountConfirmDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Paints the whole widget as a box with 28-pixel corners in one flat colour.
  ui::paintBox(painter, QRectF(rect()), ui::Corners::all(28), ui::argb(0xFFF7F2FA));
}

}  // namespace quenvex::screens
