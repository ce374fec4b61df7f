#pragma once
// Whether push notifications are on, a switch to change it, and the system's
// notification permission. The setting's rules live in the push service; the
// sheet loads the settings when it opens and after every change.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "screens/account/account_sheet_panel.h"
#include "services/push_notification_service.h"

namespace quenvex::ui {
class Spinner;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

namespace settings {
class Banner;
class IconBox;
class Panel;
class SettingsSwitch;
class StatusChip;
}  // namespace settings

class NotificationSettingsSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  // `service`: null builds the application's (API origin, desktop HTTPS, host).
  explicit NotificationSettingsSheet(std::shared_ptr<app::PushNotificationService> service = nullptr,
                                     QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  bool isUpdating() const { return updating_; }
  std::optional<QString> errorText() const { return error_; }
  const std::optional<app::PushNotificationSettings>& settings() const { return settings_; }

  // The switch's handler; ignored while a change runs.
  QCoro::Task<void> setEnabled(bool wanted);

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  app::PushNotificationService& service();
  QCoro::Task<void> loadSettings();
  void render();

  std::shared_ptr<app::PushNotificationService> service_;
  std::optional<app::PushNotificationSettings> settings_;
  bool loading_ = true;
  bool updating_ = false;
  std::optional<QString> error_;

  ui::Text* title_;
  ui::Text* subtitle_;
  settings::Banner* errorBanner_;
  QWidget* errorEntry_;
  QWidget* loadingEntry_;
  settings::Panel* panel_;
  settings::IconBox* pushIcon_;
  ui::Text* pushTitle_;
  ui::Text* pushSubtitle_;
  settings::SettingsSwitch* switch_;
  ui::Spinner* switchSpinner_;
  ui::Text* permissionTitle_;
  ui::Text* permissionSubtitle_;
  settings::StatusChip* chip_;
};

}  // namespace quenvex::screens
