#pragma once
// The referral programme's sheets: the user's code with its counters, to copy
// or share, and the congratulation shown once a referral reward was granted.
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "screens/account/account_sheet_panel.h"
#include "services/referral_service.h"

namespace quenvex::ui {
class Button;
class Spinner;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

// The white sheet panel both referral sheets take: it opens at 0.7 of the
// window's height and drags between 0.5 and 0.92, closing when let go below
// 0.5.
class ReferralSheetFrame : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit ReferralSheetFrame(QWidget* parent = nullptr);
};

class ReferralSheet : public ReferralSheetFrame {
  Q_OBJECT
 public:
  // `context`: where the sheet opens (its texts until it is shown there).
  explicit ReferralSheet(QWidget* context = nullptr);

  enum class Phase { loading, loaded, error };
  Phase phase() const;
  const std::optional<app::ReferralInfo>& info() const { return info_; }

  // Share: a mail with the message through the desktop, else the clipboard.
  static bool shareText(const QString& message);

 protected:
  void retranslate() override { render(); }

 private:
  QCoro::Task<void> refresh();
  void copyCode();
  void share();
  void render();

  QPointer<QWidget> context_;
  app::ReferralService service_;
  std::optional<app::ReferralInfo> info_;
  std::optional<QString> errorText_;
  bool error_ = false;
  bool loading_ = true;

  ui::Text* title_;
  ui::Text* body_;
  QWidget* loadingBox_;
  QWidget* errorBox_;
  ui::Text* errorMessage_;
  ui::Button* retry_;
  QWidget* codeBox_;
  ui::Text* code_;
  ui::Text* tapToCopy_;
  ui::Text* counters_;
  ui::Button* share_;
};

class ReferralCongratsSheet : public ReferralSheetFrame {
  Q_OBJECT
 public:
  ReferralCongratsSheet(app::ReferralRole role, QWidget* context = nullptr);
  app::ReferralRole role() const { return role_; }

 private:
  app::ReferralRole role_;
};

}  // namespace quenvex::screens
