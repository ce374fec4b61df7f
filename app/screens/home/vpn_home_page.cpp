/*
 * Runs the home screen: header, connect button and status text over a gradient backdrop, with the
 * bottom sheet on top. Once a second refreshStatus() asks the VPN platform for its state. A change
 * goes through setState(), which updates the button, text, sheet and pulse, and the sheet animates
 * open or closed. While connected, each poll also runs refreshMetrics(). It derives rates from
 * byte totals when the platform reports none and slides three fixed-length sample windows.
 * runToggle() holds busy_ through a connect or disconnect so polls and taps stay out, then maps
 * failures to messages, dialogs or navigation. relayout() fits the button and text into the room
 * above the sheet.
 */
#include "screens/home/vpn_home_page.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>

#include "l10n/l10n.h"
#include "lifecycle/app_lifecycle.h"
#include "screens/home/bottom_sheet_content.h"
#include "screens/home/connect_button.h"
#include "screens/home/device_limit_dialog.h"
#include "screens/home/glass_nav_bar.h"
#include "screens/home/home_entry_points.h"
#include "screens/home/home_header.h"
#include "screens/home/home_look.h"
#include "screens/home/home_sheet.h"
#include "screens/home/referral_sheets.h"
#include "screens/home/stats_section.h"
#include "screens/home/status_text.h"
#include "screens/home/vpn_session_renew_page.h"
#include "screens/start/lock_screen.h"
#include "services/browser_proxy_platform.h"
#include "services/dev_log.h"
#include "services/http_client.h"
#include "services/referral_service.h"
#include "services/session_manager.h"
#include "services/vpn_session_notification_service.h"
#include "ui/animation.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/snack_bars.h"
#include "ui/style.h"
#include "ui/tap_guard.h"

namespace quenvex::screens {
namespace {

using app::VpnConnectionState;

// The upper bound, 2^62, for stored samples and for byte deltas.
constexpr qint64 kSampleCeiling = qint64{1} << 62;
// Sums and differences of two int64 figures, which can pass the int64 range.
__extension__ using WideInt = __int128;
// The status is polled once a second, and snack messages stay for 4 seconds.
constexpr std::chrono::milliseconds kStatusPeriod{1000};
constexpr std::chrono::milliseconds kMessageTime{4000};

void homeLog(const QString& line) { app::devLog(QString::fromLatin1(VpnHomePage::kLogger), line); }

// A rate estimate rounded half away from zero, held within the int64 range
// (a huge delta over a few milliseconds is beyond it).
qint64 roundedRate(double rate) {
  constexpr double kBeyond = 9223372036854775808.0;  // 2^63, the first double past the range
  // The tests are written as negations, so a NaN also takes the first branch and returns the
  // maximum.
  if (!(rate < kBeyond)) return std::numeric_limits<qint64>::max();
  if (!(rate > -kBeyond)) return std::numeric_limits<qint64>::min();
  return std::llround(rate);
}

// For example, window {10, 20, 30, 40} with added 60 sums to 60+20+30+40 = 150; divided by 4 this
// is 37, since integer division drops the .5. An empty window gives 0.
qint64 homeWindowAverage(const std::vector<qint64>& window, qint64 added) {
  // The window without its oldest sample, with `added`: as many values as the window.
  if (window.empty()) return 0;
  WideInt sum = added;
  for (std::size_t i = 1; i < window.size(); ++i) sum += window[i];
  return static_cast<qint64>(sum / static_cast<WideInt>(window.size()));
}

}  // namespace

// The gradient page behind the sheet with the header, the button and the
// status text. Its gradient is painted once per size.
class VpnHomePage::Backdrop : public QWidget {
 public:
  // The gradient covers every pixel, so Qt need not clear the background first.
  explicit Backdrop(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The cache is rebuilt only when the size in device pixels changes, so ordinary repaints just
    // copy it.
    if (gradient_.size() != size() * devicePixelRatioF()) {
      gradient_ = QPixmap(size() * devicePixelRatioF());
      gradient_.setDevicePixelRatio(devicePixelRatioF());
      QPainter fill(&gradient_);
      fill.fillRect(QRect(QPoint(0, 0), size()),
                    ui::gradientBrush(ui::Gradient{ui::argb(home_look::accent), ui::argb(home_look::accentEnd), {0, 0}, {0, 1}},
                                      QRectF(QPointF(0, 0), size())));
    }
    QPainter painter(this);
    // Only the rectangles that need repainting are copied; each source rectangle is scaled to
    // device pixels.
    for (const QRect& part : event->region()) painter.drawPixmap(part, gradient_, QRectF(part.topLeft() * devicePixelRatioF(), part.size() * devicePixelRatioF()));
  }

 private:
  QPixmap gradient_;
};

// Passes a null VPN platform, which vpn() creates on first use.
VpnHomePage::VpnHomePage(QWidget* parent) : VpnHomePage(nullptr, std::make_shared<app::BrowserProxyPlatform>(), parent) {}

// Each sample window starts as kWindowLength zeros.
VpnHomePage::VpnHomePage(std::shared_ptr<app::VpnPlatform> vpn, std::shared_ptr<app::BrowserProxyPlatform> browserProxy,
                         QWidget* parent)
    : QWidget(parent),
      vpn_(std::move(vpn)),
      browserProxy_(std::move(browserProxy)),
      upload_(kWindowLength, 0),
      download_(kWindowLength, 0),
      latency_(kWindowLength, 0) {
  setObjectName(QStringLiteral("vpn_home_page"));
  backdrop_ = new Backdrop(this);
  header_ = new HomeHeader(backdrop_);
  header_->setOnOpenReferral([this] { showReferralSheet(); });
  header_->setOnOpenBrowser([this] { openBrowser(); });
  button_ = new ConnectButton(backdrop_);
  status_ = new StatusText(backdrop_);
  // Stacking order among the backdrop's children: the status text above the button, the header
  // above both.
  status_->raise();
  // The button's glow room reaches up under the header on a short window:
  // the header's buttons stay on top, where the pointer finds them.
  header_->raise();
  // The button's pulse. setState() starts it only in the connecting and disconnecting states.
  pulse_ = new ui::Animation(std::chrono::milliseconds(1800), home_look::easeInOut(), this);
  button_->setPulse(pulse_);
  connect(button_, &ConnectButton::tapped, this, &VpnHomePage::toggle);
  // The pulse changes what lies behind the sheet only where the two meet.
  connect(pulse_, &ui::Animation::changed, this, [this] {
    if (sheet_ && sheet_->geometry().intersects(button_->geometry())) sheet_->backdropChanged();
  });

  sheetContent_ = new BottomSheetContent;
  sheet_ = new HomeSheet(backdrop_, sheetContent_, this);
  // Moving the sheet changes the room above it, so the button and text are laid out again.
  connect(sheet_, &HomeSheet::extentChanged, this, [this] { relayout(); });
  connect(sheetContent_, &BottomSheetContent::tabChanged, this, &VpnHomePage::selectTab);
  connect(&platform::AppLifecycle::instance(), &platform::AppLifecycle::backgrounded, this,
          [this] { browserProxy_->markBackgrounded(); });
  // relayout() does nothing until the page has a size; resizeEvent() lays it out later.
  relayout();
  start();
}

VpnHomePage::~VpnHomePage() {
  // Neither waited for: the screen is going.
  ui::detach(browserProxy_->stop(), QString::fromLatin1(kLogger));
  cancelExpiryWarnings();
}

// Creates the platform on first use, with a credential service on the shared HTTP client. Callers
// then copy vpn_ into a local shared_ptr, which keeps the platform alive across their awaits even
// if the page goes.
app::VpnPlatform& VpnHomePage::vpn() {
  if (!vpn_) vpn_ = std::make_shared<app::VpnPlatform>(std::make_shared<app::VpnCredentialService>(app::HTTPClient::shared()));
  return *vpn_;
}

// The three first checks run detached, then the one-second poll starts. A launch from a
// notification clears its flag and, after the first frame, pushes the renew page if a navigator is
// found.
void VpnHomePage::start() {
  ui::detach(askBrowserSupport(), QString::fromLatin1(kLogger));
  ui::detach(checkReferralCongrats(), QString::fromLatin1(kLogger));
  ui::detach(refreshStatus(), QString::fromLatin1(kLogger));
  statusTimer_ = new ui::PeriodicTimer(kStatusPeriod, [this] { ui::detach(refreshStatus(), QString::fromLatin1(kLogger)); }, this);
  auto& notifications = app::VpnSessionNotificationService::instance();
  if (notifications.launchedFromNotification()) {
    notifications.clearLaunchedFromNotification();
    ui::afterFirstFrame(this, [this] {
      if (ui::Navigator* navigator = ui::Navigator::of(this)) {
        ui::detach(navigator->push(new VpnSessionRenewPage), QString::fromLatin1(kLogger));
      }
    });
  }
}

QCoro::Task<void> VpnHomePage::askBrowserSupport() {
  ui::Mounted alive(this);
  // A local copy of the proxy keeps it alive through the await.
  const auto proxy = browserProxy_;
  const bool supported = co_await proxy->isSupported();
  if (!alive) co_return;
  browserSupported_ = supported;
  header_->setBrowserSupported(supported);
}

QCoro::Task<void> VpnHomePage::refreshStatus() {
  // busy_ is checked both before and after the await, so a poll never overrides the state that a
  // running toggle has set.
  if (busy_) co_return;
  ui::Mounted alive(this);
  this->vpn();
  const auto vpn = vpn_;
  const VpnConnectionState next = co_await vpn->status();
  if (!alive || busy_) co_return;
  if (next != state_) {
    setState(next);
    // A change of state found by polling also moves the sheet. Leaving connected clears the charts
    // and cancels the expiry warnings.
    animateSheet(next == VpnConnectionState::connected);
    if (next != VpnConnectionState::connected) {
      resetMetrics();
      cancelExpiryWarnings();
    }
  }
  // Every poll while connected asks for fresh metrics; refreshMetrics() drops the request when one
  // is already in flight.
  if (next == VpnConnectionState::connected) ui::detach(refreshMetrics(), QString::fromLatin1(kLogger));
}

QCoro::Task<void> VpnHomePage::refreshMetrics() {
  // One fetch at a time, and only while connected.
  if (metricsInFlight_ || state_ != VpnConnectionState::connected) co_return;
  ui::Mounted alive(this);
  metricsInFlight_ = true;
  const auto vpn = vpn_;
  app::NetworkMetrics raw;
  try {
    raw = co_await vpn->metrics();
  } catch (...) {
    // On failure the flag is released, if the page still exists, so later polls can fetch again,
    // and the error is passed on.
    if (alive) metricsInFlight_ = false;
    throw;
  }
  // The time is taken when the figures arrive, and the rates are measured against it.
  const QDateTime now = app::Clock::current().now();
  if (!alive) co_return;
  metricsInFlight_ = false;
  const app::NetworkMetrics shown = metricsForDisplay(raw, now, previousRaw_, previousTime_, upload_, download_);
  // A disconnect during the fetch has already reset the windows, so these figures are dropped
  // instead of being added to them.
  if (state_ != VpnConnectionState::connected) co_return;
  metrics_ = shown;
  previousRaw_ = raw;
  previousTime_ = now;
  upload_ = appendSample(upload_, shown.uploadBytesPerSecond);
  download_ = appendSample(download_, shown.downloadBytesPerSecond);
  latency_ = appendSample(latency_, shown.latestLatencyMs > 0 ? shown.latestLatencyMs : shown.avgLatencyMs10s);
  // Only a visible Metrics tab is redrawn; another shows the figures when selected.
  if (selectedTab_ == kHomeTabMetrics) showStats();
}

app::NetworkMetrics VpnHomePage::metricsForDisplay(const app::NetworkMetrics& m, const QDateTime& t,
                                                   const app::NetworkMetrics& previous,
                                                   const std::optional<QDateTime>& previousTime,
                                                   const std::vector<qint64>& upload,
                                                   const std::vector<qint64>& download) {
  // With no earlier sample there is nothing to subtract from. The platform's current rate is used
  // when positive, and otherwise its 10-second average.
  if (!previousTime) {
    return m.copyWith(m.uploadBytesPerSecond > 0 ? m.uploadBytesPerSecond : m.uploadAvgBytesPerSecond10s,
                      m.downloadBytesPerSecond > 0 ? m.downloadBytesPerSecond : m.downloadAvgBytesPerSecond10s);
  }
  const double elapsed = static_cast<double>(previousTime->msecsTo(t)) / 1000.0;
  // A clock that stood still or went back leaves the figures as reported.
  if (!(elapsed > 0)) return m;
  auto delta = [](qint64 now, qint64 before) {
    const WideInt d = static_cast<WideInt>(now) - before;
    // Deltas are clamped to 0..2^62, so a counter that went back gives 0 rather than a negative
    // rate.
    return static_cast<qint64>(std::clamp<WideInt>(d, 0, kSampleCeiling));
  };
  // For example, totals from 5,000,000 to 5,600,000 over 1.5 s give 600,000 / 1.5 = 400,000 bytes
  // per second.
  const qint64 upEstimate = roundedRate(delta(m.totalUploadBytes, previous.totalUploadBytes) / elapsed);
  const qint64 downEstimate = roundedRate(delta(m.totalDownloadBytes, previous.totalDownloadBytes) / elapsed);
  // Positive figures from the platform always win. Missing averages come from the window with its
  // oldest sample replaced by the new estimate.
  return m.copyWith(m.uploadBytesPerSecond > 0 ? m.uploadBytesPerSecond : upEstimate,
                    m.downloadBytesPerSecond > 0 ? m.downloadBytesPerSecond : downEstimate,
                    m.uploadAvgBytesPerSecond10s > 0 ? m.uploadAvgBytesPerSecond10s : homeWindowAverage(upload, upEstimate),
                    m.downloadAvgBytesPerSecond10s > 0 ? m.downloadAvgBytesPerSecond10s
                                                       : homeWindowAverage(download, downEstimate));
}

// For example, {1, 2, 3} with 4 gives {2, 3, 4}: the length stays the same and the value is
// clamped to 0..2^62. An empty window yields just the new value.
std::vector<qint64> VpnHomePage::appendSample(const std::vector<qint64>& window, qint64 value) {
  std::vector<qint64> next;
  next.reserve(window.size());
  if (!window.empty()) next.assign(window.begin() + 1, window.end());
  next.push_back(std::clamp<qint64>(value, 0, kSampleCeiling));
  return next;
}

void VpnHomePage::resetMetrics() {
  metrics_ = app::NetworkMetrics::zero();
  previousRaw_ = app::NetworkMetrics::zero();
  // Without an earlier time, the next connection's first sample takes the first-sample path
  // instead of a delta against old totals.
  previousTime_.reset();
  upload_.assign(kWindowLength, 0);
  download_.assign(kWindowLength, 0);
  latency_.assign(kWindowLength, 0);
  showStats();
}

void VpnHomePage::showStats() { sheetContent_->stats()->setData(metrics_, upload_, download_, latency_); }

void VpnHomePage::setState(VpnConnectionState state) {
  if (state_ == state) return;
  state_ = state;
  // The pulse runs only in the two transitional states.
  const bool busy = state == VpnConnectionState::connecting || state == VpnConnectionState::disconnecting;
  // The pulse runs only while it shows, so a settled screen has no ticks.
  if (busy && !pulse_->isRunning()) {
    pulse_->setProgress(1);
    pulse_->repeat(true);
  } else if (!busy) {
    pulse_->stop();
  }
  button_->setState(state);
  status_->setState(state);
  const bool connected = state == VpnConnectionState::connected;
  sheetContent_->setConnected(connected);
  // The sheet can be dragged only while connected.
  sheet_->setDraggable(connected);
  sheet_->backdropChanged();
}

void VpnHomePage::animateSheet(bool open) {
  QPointer<VpnHomePage> self(this);
  // The move waits for the first frame. The QPointer skips it if the page has been deleted by
  // then. Closed means an extent of 0.08.
  ui::afterFirstFrame(this, [self, open] {
    if (self) self->sheet_->animateTo(open ? HomeLayout::kSheetOpen : 0.08);
  });
}

void VpnHomePage::toggle() {
  // Taps during a toggle or a transitional state are ignored.
  if (busy_ || state_ == VpnConnectionState::connecting || state_ == VpnConnectionState::disconnecting) return;
  ui::detach(runToggle(), QString::fromLatin1(kLogger));
}

QCoro::Task<void> VpnHomePage::runToggle() {
  ui::Mounted alive(this);
  // busy_ stays set until every path below has finished, so polls cannot override the state shown
  // here.
  busy_ = true;
  setState(state_ == VpnConnectionState::connected ? VpnConnectionState::disconnecting : VpnConnectionState::connecting);
  this->vpn();
  const auto vpn = vpn_;
  std::optional<QString> credentialCode;
  // Failures are stored and handled after the try block, because C++ does not allow co_await
  // inside a catch handler, and some branches below await.
  std::optional<app::VpnPlatformException> platformError;
  try {
    const VpnConnectionState next = co_await vpn->toggle();
    if (!alive) co_return;
    setState(next);
    animateSheet(next == VpnConnectionState::connected);
    if (next == VpnConnectionState::connected) {
      ui::detach(refreshMetrics(), QString::fromLatin1(kLogger));
      scheduleExpiryWarnings();
    } else {
      resetMetrics();
      cancelExpiryWarnings();
    }
    busy_ = false;
    co_return;
  } catch (const app::VpnCredentialException& error) {
    credentialCode = error.code();
  } catch (const app::VpnPlatformException& error) {
    platformError = error;
  } catch (...) {
    // Any other failure releases busy_, if the page still exists, and is passed on.
    if (alive) busy_ = false;
    throw;
  }
  if (!alive) co_return;
  // Every failure leaves the page disconnected.
  setState(VpnConnectionState::disconnected);
  const auto texts = l10n(this);
  if (platformError) {
    homeLog(QStringLiteral("[toggle] VpnPlatformException: code=%1 msg=%2").arg(platformError->code(), platformError->message()));
    // Only the not-installed code gets its own message; other platform failures get the generic
    // one.
    showMessage(platformError->code() == QLatin1String("mac_app_not_installed") ? texts->homeMacInstallRequired()
                                                                              : texts->homeConnectionFailed());
    busy_ = false;
    co_return;
  }
  const QString code = *credentialCode;
  homeLog(QStringLiteral("[toggle] VpnCredentialException: code=") + code);
  // The device-limit dialog and the session invalidation are awaited, so busy_ stays set until
  // they finish.
  if (code == QLatin1String("device_limit_exceeded")) {
    co_await showDeviceLimitDialog(this);
  } else if (code == QLatin1String("state_not_initialized")) {
    homeLog(QStringLiteral("[toggle] state_not_initialized: re-routing through LockScreen without clearing token"));
    // busy_ is released before the navigation, since this return skips the release at the end.
    busy_ = false;
    if (ui::Navigator* navigator = ui::Navigator::of(this)) {
      ui::detach(navigator->replaceTop(new LockScreen), QString::fromLatin1(kLogger));
    }
    co_return;
  } else if (code == QLatin1String("invalid_auth")) {
    homeLog(QStringLiteral("[toggle] invalid_auth from server: invalidating session"));
    co_await app::SessionManager::instance().invalidateSession();
  } else if (code == QLatin1String("network_connection_issue")) {
    showMessage(texts->lockServerUnreachable());
  } else {
    homeLog(QStringLiteral("[toggle] credential error (%1): showing snackbar").arg(code));
    showMessage(texts->homeConnectionFailed());
  }
  // The awaited branches can outlive the page, so it must still exist before busy_ is touched.
  if (alive) busy_ = false;
}

void VpnHomePage::showMessage(const QString& text) {
  if (ui::SnackBars* bars = ui::SnackBars::of(this)) bars->show(ui::SnackBar{text, kMessageTime});
}

void VpnHomePage::scheduleExpiryWarnings() {
  // Nothing is scheduled until a platform exists and reports a cached expiry time.
  const std::optional<QDateTime> expiresAt = vpn_ ? vpn_->cachedCredentialExpiresAt() : std::nullopt;
  if (!expiresAt) return;
  const auto texts = l10n(this);
  // The service gets the expiry time with a title and three warning texts.
  ui::detach(app::VpnSessionNotificationService::instance().scheduleExpiryWarnings(
                 *expiresAt, texts->vpnExpiryNotifTitle(), texts->vpnExpiryNotif10min(), texts->vpnExpiryNotif5min(),
                 texts->vpnExpiryNotif1min()),
             QString::fromLatin1(kLogger));
}

void VpnHomePage::cancelExpiryWarnings() {
  ui::detach(app::VpnSessionNotificationService::instance().cancelExpiryWarnings(), QString::fromLatin1(kLogger));
}

QCoro::Task<void> VpnHomePage::checkReferralCongrats() {
  ui::Mounted alive(this);
  app::ReferralService service(app::HTTPClient::shared());
  const std::optional<app::ReferralRole> role = co_await service.checkPendingCongrats();
  // A congratulation shows only when the service reports a pending role and the page still exists.
  if (!alive || !role) co_return;
  co_await ui::showSheet(this, new ReferralCongratsSheet(*role, this));
}

void VpnHomePage::openBrowser() {
  // Taps made while another route lies on top do nothing.
  if (!ui::isTopRoute(this)) return;
  openBrowserPage(this, browserProxy_);
}

void VpnHomePage::showReferralSheet() {
  if (!ui::isTopRoute(this)) return;
  ui::detach(ui::showSheet(this, new ReferralSheet(this)), QString::fromLatin1(kLogger));
}

void VpnHomePage::selectTab(int index) {
  // Only tabs 0 to 3 are accepted; any other index is ignored.
  if (index < 0 || index > 3) return;
  selectedTab_ = index;
  sheetContent_->setSelectedTab(index);
  if (index == kHomeTabMetrics) showStats();
}

void VpnHomePage::relayout() {
  const double W = width();
  const double H = height();
  if (W <= 0 || H <= 0) return;
  const HomeLayout next = homeLayoutFor(W, H);
  // The sheet keeps the same list while the numbers do not change.
  if (next.snapSizes != snapSizes_) snapSizes_ = next.snapSizes;
  layout_ = next;
  backdrop_->setGeometry(rect());
  sheet_->setMinimum(layout_.sheetMinimum);
  // The sheet is given a pointer to snapSizes_, which the line above replaces only when the values
  // differ.
  sheet_->setSnapSizes(&snapSizes_);
  sheet_->setArea(rect());

  const int headerHeight = header_->heightForWidth(width());
  header_->setGeometry(0, 0, width(), headerHeight);
  // The extent used is never below the sheet's minimum. The spacer is the sheet's height plus 24
  // px, capped at the layout's limit.
  const double extent = std::max(sheet_->extent(), layout_.sheetMinimum);
  const double spacer = std::min(H * extent + 24, layout_.spacerLimit);
  const double areaTop = headerHeight;
  const double areaHeight = std::max(0.0, H - spacer - areaTop);
  // Button, gap and text scale down together when the room above the sheet is short.
  const double statusHeight = status_->sizeHint().height();
  const double full = layout_.buttonDiameter + layout_.gap + statusHeight;
  // For example, 300 px of room for 400 px of content gives a fit of 0.75. The fit never drops
  // below 0.3, and it is 1 when the content already fits.
  const double fit = full > areaHeight && full > 0 ? std::max(0.3, areaHeight / full) : 1.0;
  const double diameter = layout_.buttonDiameter * fit;
  const double gap = layout_.gap * fit;
  const double textHeight = statusHeight * fit;
  const double contentHeight = diameter + gap + textHeight;
  // The content sits 40 % of the way down the spare room: with 500 px of room and 400 px of
  // content, it starts 40 px below the header.
  const double top = areaTop + std::max(0.0, (areaHeight - contentHeight) * 0.4);
  button_->setDiameter(diameter);
  const double margin = button_->glowMargin();
  // The button widget includes room for its glow on every side, so it moves up and left by that
  // margin to centre the circle at W/2.
  button_->move(static_cast<int>(std::round(W / 2 - diameter / 2 - margin)), static_cast<int>(std::round(top - margin)));
  status_->setScale(fit);
  const int textTop = static_cast<int>(std::round(top + diameter + gap));
  // The text fills the rest of the content height, from below the gap to the floor of the
  // content's bottom edge.
  status_->setGeometry(0, textTop, width(), static_cast<int>(std::floor(top + contentHeight)) - textTop);
  // Raised last so the sheet stays above its siblings.
  sheet_->raise();
  sheet_->backdropChanged();
}

void VpnHomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void VpnHomePage::changeEvent(QEvent* event) {
  // Both events can change the status text's size hint and the header's height, so the page is
  // laid out again.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
    relayout();
    sheet_->backdropChanged();
  }
  QWidget::changeEvent(event);
}

}  // namespace quenvex::screens
