#pragma once
// The home screen of a signed-in, verified user: the header, the connect
// button with its status text, and the glass sheet that opens while the
// tunnel is up. It owns the VPN control of the interface: it polls the
// host's tunnel state every second, turns the tunnel on and off, turns every
// failure into a dialog, a route change or a message, schedules and cancels
// the credential-expiry warnings, and keeps three two-minute windows of
// traffic samples for the charts.
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QDateTime>
#include <QPixmap>
#include <QWidget>

#include "screens/home/home_layout.h"
#include "services/network_metrics.h"
#include "services/vpn_platform.h"

namespace quenvex::app {
class BrowserProxyPlatform;
}

namespace quenvex::ui {
class Animation;
class PeriodicTimer;
}  // namespace quenvex::ui

namespace quenvex::screens {

class BottomSheetContent;
class ConnectButton;
class HomeHeader;
class HomeSheet;
class StatusText;

class VpnHomePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kLogger = "VpnHomePage";
  static constexpr std::size_t kWindowLength = 120;

  // `vpn` and `browserProxy` replace the screen's own (tests).
  explicit VpnHomePage(QWidget* parent = nullptr);
  VpnHomePage(std::shared_ptr<app::VpnPlatform> vpn, std::shared_ptr<app::BrowserProxyPlatform> browserProxy,
              QWidget* parent = nullptr);
  ~VpnHomePage() override;

  app::VpnConnectionState connectionState() const { return state_; }
  const app::NetworkMetrics& displayedMetrics() const { return metrics_; }
  const std::vector<qint64>& uploadSamples() const { return upload_; }
  const std::vector<qint64>& downloadSamples() const { return download_; }
  const std::vector<qint64>& latencySamples() const { return latency_; }
  int selectedTab() const { return selectedTab_; }
  bool isBusy() const { return busy_; }
  const HomeLayout& layoutNow() const { return layout_; }

  HomeHeader* header() const { return header_; }
  ConnectButton* connectButton() const { return button_; }
  StatusText* statusText() const { return status_; }
  HomeSheet* sheet() const { return sheet_; }
  BottomSheetContent* sheetContent() const { return sheetContent_; }

  // The displayed figures for a raw host value `m` taken at `t`, given the
  // previous raw value and time and the current windows.
  static app::NetworkMetrics metricsForDisplay(const app::NetworkMetrics& m, const QDateTime& t,
                                               const app::NetworkMetrics& previous,
                                               const std::optional<QDateTime>& previousTime,
                                               const std::vector<qint64>& upload, const std::vector<qint64>& download);
  // The window without its oldest sample, then `value` clamped to 0 .. 2^62.
  static std::vector<qint64> appendSample(const std::vector<qint64>& window, qint64 value);

  // The connect button's tap.
  void toggle();
  void selectTab(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Backdrop;

  app::VpnPlatform& vpn();
  void start();
  QCoro::Task<void> refreshStatus();
  QCoro::Task<void> refreshMetrics();
  QCoro::Task<void> runToggle();
  QCoro::Task<void> checkReferralCongrats();
  QCoro::Task<void> askBrowserSupport();
  void setState(app::VpnConnectionState state);
  void animateSheet(bool open);
  void resetMetrics();
  void showStats();
  void showMessage(const QString& text);
  void scheduleExpiryWarnings();
  void cancelExpiryWarnings();
  void openBrowser();
  void showReferralSheet();
  void relayout();

  std::shared_ptr<app::VpnPlatform> vpn_;
  std::shared_ptr<app::BrowserProxyPlatform> browserProxy_;
  app::VpnConnectionState state_ = app::VpnConnectionState::disconnected;
  app::NetworkMetrics metrics_;
  app::NetworkMetrics previousRaw_;
  std::optional<QDateTime> previousTime_;
  std::vector<qint64> upload_;
  std::vector<qint64> download_;
  std::vector<qint64> latency_;
  bool busy_ = false;
  bool metricsInFlight_ = false;
  int selectedTab_ = 0;
  bool browserSupported_ = false;
  HomeLayout layout_;
  std::vector<double> snapSizes_;

  ui::Animation* pulse_ = nullptr;
  ui::PeriodicTimer* statusTimer_ = nullptr;
  Backdrop* backdrop_ = nullptr;
  HomeHeader* header_ = nullptr;
  ConnectButton* button_ = nullptr;
  StatusText* status_ = nullptr;
  BottomSheetContent* sheetContent_ = nullptr;
  HomeSheet* sheet_ = nullptr;
};

}  // namespace quenvex::screens
