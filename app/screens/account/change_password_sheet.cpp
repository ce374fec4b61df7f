/*
 * Builds a sheet that collects the current password, a new one and a confirmation, checks them
 * locally, and then asks the security service to change the password. The constructor lays out the
 * widgets and sends the button click and each field's submit signal into submit(), a coroutine
 * that is started detached. The sheet's state is held in busy_ and error_, and render() copies
 * that state onto the error line and the button. On failure the sheet stays open with a message.
 * On success it closes and the session is invalidated.
 */
#include "screens/account/change_password_sheet.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/account/account_sheet_parts.h"
#include "services/dev_log.h"
#include "services/session_manager.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/overlays.h"
#include "ui/style.h"

namespace quenvex::screens {

namespace {

const QString kChangePasswordLogger = QStringLiteral("ChangePasswordSheet");
constexpr char32_t kChangePasswordKeyIcon = 0xF0343;
// Compared with QString::size(), which counts UTF-16 code units. Seven emoji of two units each
// therefore count as 14 and pass this check.
constexpr int kNewPasswordMinimum = 8;

}  // namespace

using namespace account_look;

ChangePasswordSheet::ChangePasswordSheet(std::shared_ptr<app::SecurityService> service, QWidget* parent)
    : AccountSheetPanel({.initial = 0.65, .minimum = 0.5, .maximum = 0.92},
                        {.insets = QMargins(24, 0, 24, 32), .belowHandle = 20}, parent),
      service_(std::move(service)),
      header_(new SheetHeader(kChangePasswordKeyIcon, 22)),
      current_(new SheetPasswordField(QStringLiteral("change_password_current"))),
      new_(new SheetPasswordField(QStringLiteral("change_password_new"))),
      confirm_(new SheetPasswordField(QStringLiteral("change_password_confirm"))),
      errorLine_(makeErrorLine(QStringLiteral("change_password_error"))),
      submit_(new ui::Button) {
  setObjectName(QStringLiteral("change_password_sheet"));
  submit_->setObjectName(QStringLiteral("change_password_submit"));
  submit_->setButtonStyle(sheetActionStyle(ui::argb(kAccent)));
  // Clicking the button does not move focus onto it; only the Tab key reaches it.
  submit_->setFocusPolicy(Qt::TabFocus);

  // render() toggles errorLine_->parentWidget(), which is this block. That makes the error text
  // and its 14-pixel top gap appear and vanish together. Moving errorLine_ to another parent would
  // change what gets hidden.
  auto* errorBlock = new QWidget;
  auto* errorColumn = new QVBoxLayout(errorBlock);
  errorColumn->setContentsMargins(0, 14, 0, 0);
  errorColumn->addWidget(errorLine_);
  // The line itself stays shown, so that visibility is decided by the block alone.
  errorLine_->show();
  errorBlock->setObjectName(QStringLiteral("change_password_error_block"));

  list()->addWidget(header_);
  list()->addSpacing(24);
  list()->addWidget(current_);
  list()->addSpacing(14);
  list()->addWidget(new_);
  list()->addSpacing(14);
  list()->addWidget(confirm_);
  list()->addWidget(errorBlock);
  list()->addSpacing(24);
  list()->addWidget(submit_);

  // A button click and Enter in any of the three fields both start the same submit(). The handler
  // hands the task to ui::detach and does not wait for it.
  connect(submit_, &QAbstractButton::clicked, this, [this] { ui::detach(submit(), kChangePasswordLogger); });
  for (SheetPasswordField* field : {current_, new_, confirm_}) {
    connect(field, &ui::TextField::submitted, this, [this] { ui::detach(submit(), kChangePasswordLogger); });
  }
  // Sets every text and runs render() for the first time, which hides the error block and enables
  // the button.
  retranslate();
}

// Besides relabelling, this reruns render() so the error block and button keep matching busy_ and
// error_.
void ChangePasswordSheet::retranslate() {
  const auto texts = l10n(this);
  header_->setTexts(texts->changePasswordTitle(), texts->changePasswordSubtitle());
  current_->setLabel(texts->changePasswordCurrent());
  new_->setLabel(texts->changePasswordNew());
  confirm_->setLabel(texts->changePasswordConfirm());
  submit_->setText(texts->changePasswordUpdate());
  render();
}

void ChangePasswordSheet::render() {
  // With no error the text is cleared and the block is hidden.
  errorLine_->setText(error_.value_or(QString()));
  errorLine_->parentWidget()->setVisible(error_.has_value());
  submit_->setLoading(busy_);
  submit_->setEnabled(!busy_);
}

// All three checks run even when an earlier one fails, so every field shows its own message at
// once. For example, an empty current password, new "abc" and confirm "abcd" give three messages
// and a false result. The "must differ" check is reached only when the new password is at least 8
// long. A field that passes gets an empty optional.
bool ChangePasswordSheet::validate() {
  const auto texts = l10n(this);
  const QString current = current_->text();
  const QString fresh = new_->text();
  std::optional<QString> currentError;
  std::optional<QString> newError;
  std::optional<QString> confirmError;
  if (current.isEmpty()) currentError = texts->changePasswordRequired();
  if (fresh.size() < kNewPasswordMinimum) {
    newError = texts->changePasswordAtLeast8();
  } else if (fresh == current) {
    newError = texts->changePasswordMustDiffer();
  }
  // The confirmation must equal the new password exactly. This check runs even when the new
  // password itself failed.
  if (confirm_->text() != fresh) confirmError = texts->authPasswordsMismatch();
  current_->setErrorText(currentError);
  new_->setErrorText(newError);
  confirm_->setErrorText(confirmError);
  return !currentError && !newError && !confirmError;
}

QCoro::Task<void> ChangePasswordSheet::submit() {
  // The button is disabled while busy, but Enter in a field can still call submit(); this guard
  // makes such a second call do nothing.
  if (busy_) co_return;
  if (!validate()) co_return;
  // busy_ is set and render() runs before the await, so the button shows loading and is disabled
  // and any earlier server error disappears.
  busy_ = true;
  error_.reset();
  render();
  // Exactly as typed: blanks around a password are part of it.
  const QString current = current_->text();
  const QString fresh = new_->text();
  // This local copy keeps the service alive for the whole request, even if the sheet is destroyed
  // while it waits.
  const std::shared_ptr<app::SecurityService> service = service_;
  // Records whether the sheet still exists; it is checked after the await, before any member is
  // touched.
  ui::Mounted alive(this);
  std::optional<QString> failure;
  try {
    co_await service->changePassword(current, fresh);
  } catch (const app::SecurityServiceException& error) {
    // The service's own message is shown as given.
    failure = error.message();
  } catch (const std::exception& error) {
    app::devLog(kChangePasswordLogger,
                QStringLiteral("[password] change failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    // An empty string marks an unexpected failure. It is replaced below with the generic localized
    // text, and so is an empty service message.
    failure = QString();
  }
  // A sheet destroyed during the request is left alone, on success as well as on failure.
  if (!alive) co_return;
  if (failure) {
    error_ = failure->isEmpty() ? l10n(this)->changePasswordUpdateFailed() : *failure;
    // Clearing busy_ re-enables the button so the user can retry.
    busy_ = false;
    render();
    co_return;
  }
  app::devLog(kChangePasswordLogger, QStringLiteral("[password] changed; ending the session"));
  // On success busy_ stays true and render() is not called. The overlay is closed first, then the
  // session is invalidated.
  ui::closeOverlay(this);
  // The old token is void now: the whole session ends and the root leads
  // back to sign-in.
  co_await app::SessionManager::instance().invalidateSession();
}

}  // namespace quenvex::screens
