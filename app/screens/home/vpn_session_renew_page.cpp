/*
 * Reconnects the VPN as soon as the page is built and shows the outcome as one of three stacked
 * views: loading, success or error. Each view is built once in the constructor, and render()
 * decides what is visible and what every label says from `state_`, `expiresAt_` and `errorText_`.
 * doRenew() sets those fields and calls render() after each change; the retry button runs it again
 * from the error view. When the reconnect succeeds, it also schedules the credential-expiry
 * warnings and plays a spring on the success badge. A language change re-renders all the texts.
 */
#include "screens/home/vpn_session_renew_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/home/home_look.h"
#include "services/dev_log.h"
#include "services/http_client.h"
#include "services/vpn_session_notification_service.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/painters.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr quint32 kRenewBackground = 0xFF0A0E1A;
constexpr quint32 kRenewSuccess = 0xFF4CAF93;
constexpr char32_t kRenewSuccessGlyph = 0xF636;
constexpr char32_t kRenewErrorGlyph = 0xF713;

// Tags every line with the page's logger name so renewal lines can be told apart in the dev log.
void renewLog(const QString& line) { app::devLog(QString::fromLatin1(VpnSessionRenewPage::kLogger), line); }

// The full-width accent style shared by the done and retry buttons.
ui::ButtonStyle renewButtonStyle() {
  return ui::ButtonStyle{.fill = ui::argb(home_look::accent),
                         .foreground = Qt::white,
                         .label = ui::TextStyle{.size = 16, .weight = 700},
                         .radius = 16,
                         .height = 52,
                         .fullWidth = true};
}

ui::Text* renewCentred(ui::TextStyle style) {
  auto* text = new ui::Text(QString(), style);
  text->setAlignment(Qt::AlignHCenter);
  return text;
}

// The round badge of the success and error views; the success one springs in.
class RenewBadge : public QWidget {
 public:
  // A null `scale` gives a static badge; otherwise each change of the animation repaints it.
  RenewBadge(QColor colour, double fillAlpha, char32_t glyph, double glyphSize, ui::Animation* scale)
      : colour_(colour), fillAlpha_(fillAlpha), glyph_(glyph), glyphSize_(glyphSize), scale_(scale) {
    setFixedSize(80, 80);
    if (scale_) connect(scale_, &ui::Animation::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (scale_) {
      // Built once and shared by every badge; OutElastic overshoots past 1 and swings back before
      // settling at full size.
      static const QEasingCurve elastic = [] {
        QEasingCurve curve(QEasingCurve::OutElastic);
        curve.setPeriod(0.4);
        curve.setAmplitude(1.0);
        return curve;
      }();
      const double s = elastic.valueForProgress(scale_->progress());
      // Scales about the centre of the 80×80 badge, so it grows from the middle rather than from
      // the top-left corner.
      painter.translate(40, 40);
      painter.scale(s, s);
      painter.translate(-40, -40);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::withOpacity(colour_, fillAlpha_));
    painter.drawEllipse(QRectF(rect()));
    ui::paintIcon(painter, QRectF(rect()), glyph_, glyphSize_, colour_);
  }

 private:
  QColor colour_;
  double fillAlpha_;
  char32_t glyph_;
  double glyphSize_;
  ui::Animation* scale_;
};

// Each pair is a widget and the gap after it. A null widget adds only the gap, and a gap of 0 adds
// nothing.
QWidget* renewColumn(std::initializer_list<std::pair<QWidget*, int>> items) {
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const auto& [widget, spaceAfter] : items) {
    if (widget) {
      // Spinners and fixed-width widgets, such as the badges with their setFixedSize, are centred;
      // other widgets keep the default alignment.
      const bool badge = qobject_cast<ui::Spinner*>(widget) || widget->minimumWidth() == widget->maximumWidth();
      column->addWidget(widget, 0, badge ? Qt::AlignHCenter : Qt::Alignment());
    }
    if (spaceAfter) column->addSpacing(spaceAfter);
  }
  return view;
}

}  // namespace

// Passing no platform makes doRenew() build the default one on first use.
VpnSessionRenewPage::VpnSessionRenewPage(QWidget* parent) : VpnSessionRenewPage(nullptr, parent) {}

VpnSessionRenewPage::VpnSessionRenewPage(std::shared_ptr<app::VpnPlatform> vpn, QWidget* parent)
    : QWidget(parent),
      vpn_(std::move(vpn)),
      successAnim_(new ui::Animation(std::chrono::milliseconds(600), QEasingCurve::Linear, this)) {
  setObjectName(QStringLiteral("vpn_session_renew_page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* bar = new QWidget;
  bar->setFixedHeight(56);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 16, 0);
  barRow->setSpacing(8);
  back_ = new ui::Button;
  back_->setObjectName(QStringLiteral("renew_back"));
  back_->setIcon(ui::icon::arrowBack);
  back_->setButtonStyle(ui::ButtonStyle{.foreground = Qt::white, .iconSize = 24, .radius = 20, .padding = QMargins(8, 8, 8, 8)});
  // While loading the leading slot stays, empty: the title does not move.
  QSizePolicy backPolicy = back_->sizePolicy();
  // Hiding the back button while loading leaves its space empty, so the title does not shift
  // sideways.
  backPolicy.setRetainSizeWhenHidden(true);
  back_->setSizePolicy(backPolicy);
  // Pops only when this page is on top, so a late click cannot pop a page pushed over it.
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (auto* navigator = ui::Navigator::of(this); navigator && navigator->isCurrent(this)) navigator->pop();
  });
  barRow->addWidget(back_);
  title_ = new ui::Text(QString(), ui::TextStyle{.color = Qt::white, .size = 18, .weight = 700});
  title_->setObjectName(QStringLiteral("renew_title"));
  barRow->addWidget(title_, 1, Qt::AlignVCenter);
  page->addWidget(bar);

  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(32, 0, 32, 0);
  bodyLayout->addStretch(1);

  loadingText_ = renewCentred({.color = ui::withOpacity(Qt::white, 0.7), .size = 17});
  loadingView_ = renewColumn({{new ui::Spinner(56, 3, ui::argb(home_look::accent)), 28}, {loadingText_, 0}});
  loadingView_->setObjectName(QStringLiteral("renew_loading"));

  successBadge_ = new RenewBadge(ui::argb(kRenewSuccess), 0.15, kRenewSuccessGlyph, 48, successAnim_);
  successText_ = renewCentred({.color = Qt::white, .size = 20, .weight = 700});
  expiresText_ = renewCentred({.color = ui::withOpacity(Qt::white, 0.54), .size = 15});
  expiresText_->setObjectName(QStringLiteral("renew_expires"));
  done_ = new ui::Button;
  done_->setObjectName(QStringLiteral("renew_done"));
  done_->setButtonStyle(renewButtonStyle());
  connect(done_, &QAbstractButton::clicked, this, [this] {
    if (auto* navigator = ui::Navigator::of(this); navigator && navigator->isCurrent(this)) navigator->pop();
  });
  auto* expiresGap = new QWidget;
  expiresGap->setFixedHeight(10);
  expiresGap->setObjectName(QStringLiteral("renew_expires_gap"));
  // The gap is named so that render() can find it and hide it together with the expiry line.
  successView_ = renewColumn({{successBadge_, 28}, {successText_, 0}, {expiresGap, 0}, {expiresText_, 40}, {done_, 0}});
  successView_->setObjectName(QStringLiteral("renew_success"));

  errorTitle_ = renewCentred({.color = ui::withOpacity(Qt::white, 0.7), .size = 17});
  errorDetail_ = renewCentred({.color = ui::argb(0x62FFFFFF), .size = 12});
  errorDetail_->setObjectName(QStringLiteral("renew_error_detail"));
  errorDetail_->setContentsMargins(0, 8, 0, 0);
  retry_ = new ui::Button;
  retry_->setObjectName(QStringLiteral("renew_retry"));
  retry_->setButtonStyle(renewButtonStyle());
  connect(retry_, &QAbstractButton::clicked, this, [this] {
    // Ignored unless the page is in the error state; a tap while loading starts no second renewal.
    if (state_ == RenewState::error) ui::detach(doRenew(), QString::fromLatin1(kLogger));
  });
  errorView_ = renewColumn({{new RenewBadge(ui::argb(home_look::danger), 0.12, kRenewErrorGlyph, 40, nullptr), 28},
                            {errorTitle_, 0},
                            {errorDetail_, 40},
                            {retry_, 0}});
  errorView_->setObjectName(QStringLiteral("renew_error"));

  bodyLayout->addWidget(loadingView_);
  bodyLayout->addWidget(successView_);
  bodyLayout->addWidget(errorView_);
  bodyLayout->addStretch(1);
  page->addWidget(body, 1);

  render();
  // Starts the renewal without awaiting it, so the constructor returns while it is in the loading
  // state.
  ui::detach(doRenew(), QString::fromLatin1(kLogger));
}

VpnSessionRenewPage::~VpnSessionRenewPage() = default;

// Splits the time left into whole hours and leftover minutes, truncating. For example, 3720 s
// gives "1h 2m", 3630 s gives "1h", 300 s gives "5m", and anything under 60 s, including a past
// time, gives "< 1m".
QString VpnSessionRenewPage::formatExpiry(const QDateTime& expiresAt, const QDateTime& now) {
  const qint64 seconds = now.secsTo(expiresAt);
  if (seconds < 60) return QStringLiteral("< 1m");
  const qint64 hours = seconds / 3600;
  const qint64 minutes = (seconds / 60) % 60;
  if (hours > 0 && minutes > 0) return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
  if (hours > 0) return QStringLiteral("%1h").arg(hours);
  return QStringLiteral("%1m").arg(minutes);
}

QCoro::Task<void> VpnSessionRenewPage::doRenew() {
  // Checked after every await, because the page may have been popped and destroyed while the
  // reconnect ran.
  ui::Mounted alive(this);
  state_ = RenewState::loading;
  // Clearing the old error keeps a stale detail from showing if this attempt fails without one.
  errorText_.reset();
  render();
  renewLog(QStringLiteral("[renew] starting reconnect"));
  // The default platform is created once and kept in `vpn_`, so each retry reuses it.
  if (!vpn_) vpn_ = std::make_shared<app::VpnPlatform>(std::make_shared<app::VpnCredentialService>(app::HTTPClient::shared()));
  // The local copy keeps the platform alive across the await even if the page goes away.
  const auto vpn = vpn_;
  std::optional<QString> failure;
  try {
    const app::VpnReconnectResult result = co_await vpn->reconnect();
    renewLog(QStringLiteral("[renew] reconnect result: state=%1 expiresAt=%2")
                 .arg(app::name(result.state), result.expiresAt.toString(Qt::ISODateWithMs)));
    // Nothing on the page may be touched once it is gone; only the log line above still runs.
    if (!alive) co_return;
    if (result.state == app::VpnConnectionState::connected) {
      expiresAt_ = result.expiresAt;
      const auto texts = l10n(this);
      // Scheduling runs on its own, and the success view appears without waiting for it.
      ui::detach(app::VpnSessionNotificationService::instance().scheduleExpiryWarnings(
                     result.expiresAt, texts->vpnExpiryNotifTitle(), texts->vpnExpiryNotif10min(),
                     texts->vpnExpiryNotif5min(), texts->vpnExpiryNotif1min()),
                 QString::fromLatin1(kLogger));
      state_ = RenewState::success;
      render();
      // Rewinding first makes each success replay the spring from a scale of zero.
      successAnim_->setProgress(0);
      successAnim_->forward();
    } else {
      // A result other than connected is shown as an error with no detail text, because
      // `errorText_` was cleared at the start.
      state_ = RenewState::error;
      render();
    }
    co_return;
  } catch (const app::VpnCredentialException& error) {
    failure = error.toString();
  } catch (const app::VpnPlatformException& error) {
    failure = error.toString();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // Logged even when the page is gone, so the failure is still recorded.
  renewLog(QStringLiteral("[renew] error: ") + *failure);
  if (!alive) co_return;
  state_ = RenewState::error;
  errorText_ = failure;
  render();
}

// Rewrites every label, not just the ones the state changed, so the same call serves both state
// changes and language changes.
void VpnSessionRenewPage::render() {
  const auto texts = l10n(this);
  title_->setText(texts->vpnRenewTitle());
  // The back button is hidden only while loading; its slot stays reserved.
  back_->setVisible(state_ != RenewState::loading);
  loadingView_->setVisible(state_ == RenewState::loading);
  successView_->setVisible(state_ == RenewState::success);
  errorView_->setVisible(state_ == RenewState::error);
  loadingText_->setText(texts->vpnRenewRenewing());
  successText_->setText(texts->vpnRenewSuccess());
  const bool expiryKnown = expiresAt_.has_value();
  findChild<QWidget*>(QStringLiteral("renew_expires_gap"))->setVisible(expiryKnown);
  expiresText_->setVisible(expiryKnown);
  // Counted from the clock at render time, so the text stays fixed until the next render.
  if (expiryKnown) expiresText_->setText(texts->vpnRenewExpiresIn(formatExpiry(*expiresAt_, app::Clock::current().now())));
  done_->setText(texts->vpnRenewDone());
  errorTitle_->setText(texts->vpnRenewError());
  // The detail line shows only for an exception message; a plain failed result leaves it hidden.
  errorDetail_->setVisible(errorText_.has_value());
  errorDetail_->setText(errorText_.value_or(QString()));
  retry_->setText(texts->retry());
}

void VpnSessionRenewPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Paints the dark page background under all three views.
  painter.fillRect(rect(), ui::argb(kRenewBackground));
}

void VpnSessionRenewPage::changeEvent(QEvent* event) {
  // Re-renders so every text is fetched again in the new language.
  if (event->type() == QEvent::LanguageChange) render();
  QWidget::changeEvent(event);
}

}  // namespace quenvex::screens
