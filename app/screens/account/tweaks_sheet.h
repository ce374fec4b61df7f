#pragma once
// The developer sheet the profile sheet offers only to test accounts: resets
// of the first-run state, of the introduction and of the month's unlink
// count, the language test chooser, the decrypted server directory with the
// group the tunnel uses, a test expiry notification and the carrier override.
// Several of its texts are fixed English, as a developer's tool.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "screens/account/account_sheet_panel.h"
#include "services/app_state.h"

namespace quenvex::app {
class IntroService;
class TweaksService;
class VpnPlatform;
}  // namespace quenvex::app
namespace quenvex::ui {
class Button;
}

namespace quenvex::screens {

class CarrierOverrideControl;
class ServerGroupsBlock;

// What the server-groups panel shows.
struct ServerGroupsDebugInfo {
  QString prettyJson;
  std::optional<qint64> currentIndex;
  QStringList currentServers;
};

class TweaksSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  // Null services are built as the application's.
  struct Services {
    std::shared_ptr<app::TweaksService> tweaks;
    std::shared_ptr<app::IntroService> intro;
    std::shared_ptr<app::VpnPlatform> vpn;
  };

  explicit TweaksSheet(Services services = {}, QWidget* parent = nullptr);
  ~TweaksSheet() override;

  // The JSON again with an indent of two spaces; undecodable text unchanged.
  static QString prettyJson(const QString& json);
  // The "server_addr" texts of group `index`'s servers; empty whenever the
  // text, the index or the group does not fit.
  static QStringList serverLabelsForGroup(const QString& json, std::optional<qint64> index);

  app::VlessCarrierOverride carrierOverride() const { return carrierOverride_; }
  bool serverGroupsShown() const { return showServerGroups_; }

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void retranslate();
  void render();
  QCoro::Task<void> resetFirstTimeUseState();
  QCoro::Task<void> resetDeviceUnlinkCounter();
  QCoro::Task<void> resetIntro();
  QCoro::Task<void> openLanguageTweak();
  void toggleServerGroups();
  QCoro::Task<void> loadServerGroups();
  void copyServerGroups(const QString& text);
  QCoro::Task<void> sendTestNotification();
  QCoro::Task<void> setCarrierOverride(app::VlessCarrierOverride chosen);
  void showSnack(const QString& text);

  Services services_;
  app::VlessCarrierOverride carrierOverride_;
  bool resettingAppState_ = false;
  bool resettingUnlinks_ = false;
  bool sendingTestNotification_ = false;
  bool showServerGroups_ = false;
  // Null until first shown; then pending until the load ends.
  enum class LoadState { notStarted, pending, finished };
  LoadState serverGroupsLoad_ = LoadState::notStarted;
  std::optional<ServerGroupsDebugInfo> serverGroups_;

  ui::Button* firstTimeUse_;
  ui::Button* resetUnlinks_;
  ui::Button* resetIntro_;
  ui::Button* testLanguage_;
  ui::Button* toggleGroups_;
  ui::Button* testNotification_;
  CarrierOverrideControl* carrier_;
  ServerGroupsBlock* groupsBlock_;
  QWidget* groupsEntry_;
};

}  // namespace quenvex::screens
