#pragma once
// The devices linked to the account with its device limit, and the unlink
// of this device within the month's allowance. Unlinking turns a running VPN
// off and marks this device unlinked, so the next connection fetches a fresh
// credential and links it again; the user stays signed in.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "screens/account/account_sheet_panel.h"
#include "services/device_service.h"

namespace quenvex::app {
class VpnPlatform;
}
namespace quenvex::ui {
class Button;
class Icon;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

namespace settings {
class Banner;
class Panel;
}  // namespace settings

class DevicesSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit DevicesSheet(QWidget* parent = nullptr);

  // "2024-03-07": the link time in the local time zone.
  static QString linkDate(qint64 linkedAtSeconds);

  bool isLoading() const { return loading_; }
  bool isUnlinking() const { return unlinking_; }
  bool isUnlinked() const { return unlinked_; }
  std::optional<QString> loadError() const { return loadError_; }
  std::optional<QString> unlinkError() const { return unlinkError_; }

  // After the dialog was confirmed.
  QCoro::Task<void> unlink();

 private:
  std::shared_ptr<app::DeviceService> devices();
  std::shared_ptr<app::VpnPlatform> vpn();
  QCoro::Task<void> load();
  QCoro::Task<void> confirmUnlink();
  void render();
  void renderList();

  std::shared_ptr<app::DeviceService> devices_;
  std::shared_ptr<app::VpnPlatform> vpn_;
  std::optional<app::DevicesInfo> info_;
  std::optional<QString> loadError_;
  bool loading_ = true;
  bool unlinking_ = false;
  std::optional<QString> unlinkError_;
  bool unlinked_;

  ui::Text* title_;
  ui::Text* subtitle_;
  QWidget* loadingEntry_;
  settings::Banner* loadBanner_;
  QWidget* emptyEntry_;
  ui::Text* emptyText_;
  settings::Panel* card_;
  QWidget* unlinkSection_;
  ui::Icon* unlinksIcon_;
  ui::Text* unlinksLeft_;
  QWidget* unlinkErrorEntry_;
  settings::Banner* unlinkBanner_;
  settings::Banner* unlinkedBox_;
  ui::Button* unlinkButton_;

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace quenvex::screens
