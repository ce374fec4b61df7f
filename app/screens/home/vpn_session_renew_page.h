#pragma once
// The page a tap on a credential-expiry warning opens: it reconnects the VPN
// with a fresh credential at once, shows progress, then the new remaining
// time or the failure with a retry.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include "services/vpn_platform.h"

namespace quenvex::ui {
class Animation;
class Button;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

class VpnSessionRenewPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kLogger = "VpnSessionRenewPage";
  enum class RenewState { loading = 0, success = 1, error = 2 };

  explicit VpnSessionRenewPage(QWidget* parent = nullptr);
  // `vpn` replaces the page's own (tests).
  explicit VpnSessionRenewPage(std::shared_ptr<app::VpnPlatform> vpn, QWidget* parent = nullptr);
  ~VpnSessionRenewPage() override;

  // "< 1m", "45m", "2h", "1h 5m": what is left from `now` until `expiresAt`.
  static QString formatExpiry(const QDateTime& expiresAt, const QDateTime& now);

  RenewState renewState() const { return state_; }
  const std::optional<QString>& errorText() const { return errorText_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> doRenew();
  void render();

  std::shared_ptr<app::VpnPlatform> vpn_;
  RenewState state_ = RenewState::loading;
  std::optional<QString> errorText_;
  std::optional<QDateTime> expiresAt_;
  ui::Animation* successAnim_;

  ui::Button* back_;
  ui::Text* title_;
  QWidget* loadingView_;
  ui::Text* loadingText_;
  QWidget* successView_;
  QWidget* successBadge_;
  ui::Text* successText_;
  ui::Text* expiresText_;
  ui::Button* done_;
  QWidget* errorView_;
  ui::Text* errorTitle_;
  ui::Text* errorDetail_;
  ui::Button* retry_;
};

}  // namespace quenvex::screens
