#pragma once
// Authenticator two-factor on and off. Turning on: the server issues a
// secret and its enrolment address, shown as a QR code and as a copyable key,
// and a first six-digit code proves the setup. Turning off takes a current
// code. The sheet stays open after either; closing it is the way back.
#include <memory>
#include <optional>

#include <QCoroTask>

#include "screens/account/account_sheet_panel.h"
#include "services/security_service.h"

namespace quenvex::ui {
class Button;
class DecoratedBox;
class Icon;
class Text;
class TextField;
}  // namespace quenvex::ui

namespace quenvex::screens {

class QrCodeView;
class SheetHeader;

class TwoFactorSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  enum class Stage { idle = 0, enrolling = 1, confirming = 2 };

  TwoFactorSheet(bool enabled, std::shared_ptr<app::SecurityService> service, QWidget* parent = nullptr);

  bool enabled() const { return enabled_; }
  Stage stage() const { return stage_; }
  bool busy() const { return busy_; }
  const std::optional<app::TwoFactorEnrollment>& enrollment() const { return enrollment_; }


 protected:
  void retranslate() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildIdlePanel();
  QWidget* buildEnrolPanel();
  QWidget* buildConfirmPanel();
  void render();
  void copySecret();
  // The action of the idle and confirming panels' buttons.
  void primaryAction();
  QCoro::Task<void> startEnrollment();
  QCoro::Task<void> verify();
  QCoro::Task<void> disable();
  std::optional<QString> typedCode();
  void settle(bool enabled, const QString& snack);

  std::shared_ptr<app::SecurityService> service_;
  bool enabled_;
  Stage stage_ = Stage::idle;
  std::optional<app::TwoFactorEnrollment> enrollment_;
  bool busy_ = false;
  std::optional<QString> error_;

  SheetHeader* header_;
  ui::TextField* code_;
  // Idle.
  QWidget* idlePanel_;
  ui::DecoratedBox* statusCard_;
  ui::Icon* statusIcon_;
  ui::Text* statusLine_;
  ui::Text* statusDescription_;
  ui::Text* idleError_;
  ui::Button* idleButton_;
  // Enrolling.
  QWidget* enrolPanel_;
  ui::Text* scanStep_;
  QrCodeView* qr_;
  ui::Text* manualPrompt_;
  QWidget* secretChip_;
  ui::Text* secretText_;
  ui::Text* codeStep_;
  QWidget* enrolCodeSlot_;
  ui::Text* enrolError_;
  ui::Button* verifyButton_;
  // Confirming.
  QWidget* confirmPanel_;
  ui::Text* confirmNote_;
  QWidget* confirmCodeSlot_;
  ui::Text* confirmError_;
  ui::Button* disableButton_;
};

}  // namespace quenvex::screens
