/*
 * Shows the AI backend panel. While loading it shows a loading card; a provisioning, missing or
 * failed backend gets a status card; a ready one gets the assistant and tips cards, a weekly usage
 * card and the restart and delete tiles. The members status_, usage_ and the loading and busy
 * flags hold the state; each coroutine updates them after its await and calls render, which
 * derives every visibility and text from them. The first show loads the status, and a provisioning
 * status starts a poll timer that refreshes until the status changes, plus a progress timer that
 * redraws the estimated percent. Reaching ready loads the weekly usage, and deleting first asks
 * for confirmation through AiDeleteDialog.
 */
#include "screens/ai/ai_card.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/ai/ai_glass.h"
#include "screens/ai/chat_page.h"
#include "screens/ai/smart_tips_page.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/snack_bars.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/tap_guard.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace {

const QString kAiCardLogger = QStringLiteral("AiCard");
constexpr quint32 kAiAccent = 0xFF6B63C8;
constexpr quint32 kAiTitle = 0xFF2D2D4E;
constexpr quint32 kAiSubtitle = 0xFF8888AA;

// A row under the cards: Restart or Delete, a spinner while busy.
}  // namespace

class AiManagementTile : public QWidget {
 public:
  // Keyboard taps go through activate just as clicks do, so a busy tile refuses both.
  AiManagementTile(char32_t icon, QColor color, const char* key) : icon_(icon), color_(color), spinner_(new ui::Spinner(18, 2, color, this)) {
    setObjectName(QString::fromLatin1(key));
    setMinimumHeight(64);
    setCursor(Qt::PointingHandCursor);
    ui::acceptKeyboardTaps(this, [this] { activate(); }, 16);
    spinner_->hide();
  }
  void setLabel(const QString& label) {
    label_ = label;
    update();
  }
  void setBusy(bool busy) {
    busy_ = busy;
    spinner_->setVisible(busy);
    update();
  }
  bool busy() const { return busy_; }
  std::function<void()> onTap;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintTintedGlass(painter, QRectF(rect()), color_, 16);
    // While busy only the glass is painted; the centred spinner child covers the middle.
    if (busy_) return;
    const QFont font = ui::textFont(13, 600);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(label_);
    // The icon (16), the gap (6) and the text are centred as one group. For example, a width of
    // 160 and a text of 60 give a total of 82 and a start of 39: left to right, the icon is at 39
    // and the text at 61; right to left, the text is at 39 and the icon at 105.
    const double total = 16 + 6 + textWidth;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double start = (width() - total) / 2;
    const QRectF iconBox(rtl ? start + textWidth + 6 : start, (height() - 16) / 2.0, 16, 16);
    ui::paintIcon(painter, iconBox, icon_, 16, color_);
    painter.setFont(font);
    painter.setPen(color_);
    const QRectF text(rtl ? start : start + 22, 0, textWidth + 1, height());
    ui::drawTextIn(painter, text, Qt::AlignVCenter | Qt::AlignLeft, label_, layoutDirection());
  }
  // The spinner is centred again on every resize.
  void resizeEvent(QResizeEvent*) override { spinner_->move((width() - 18) / 2, (height() - 18) / 2); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a release inside the tile counts, so a press dragged off the tile does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
  }

 private:
  void activate() {
    if (!busy_ && onTap) onTap();
  }

  char32_t icon_;
  QColor color_;
  QString label_;
  bool busy_ = false;
  ui::Spinner* spinner_;
};

namespace {

// The usage bar: 8 high, rounded, white track, purple value.
class AiUsageBar : public QWidget {
 public:
  AiUsageBar() { setFixedHeight(8); }
  void setValue(double value) {
    // Out-of-range values are clamped: 1.3 draws a full bar and a negative value draws only the
    // track.
    value_ = std::clamp(value, 0.0, 1.0);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintBox(painter, rect(), ui::Corners::all(4), ui::withOpacity(Qt::white, 0.65));
    if (value_ <= 0) return;
    const double w = width() * value_;
    // In a right-to-left layout the value fills from the right edge.
    const QRectF bar = layoutDirection() == Qt::RightToLeft ? QRectF(width() - w, 0, w, height()) : QRectF(0, 0, w, height());
    ui::paintBox(painter, bar, ui::Corners::all(4), ui::argb(kAiAccent));
  }

 private:
  double value_ = 0;
};

ui::Text* aiText(ui::TextStyle style, const char* key = nullptr) {
  auto* text = new ui::Text;
  text->setStyle(style);
  if (key) text->setObjectName(QString::fromLatin1(key));
  return text;
}

AiGlassCard* featureCard(char32_t icon, QColor from, QColor to, ui::Text* title, ui::Text* subtitle, const char* key) {
  auto* card = new AiGlassCard(118);
  card->setObjectName(QString::fromLatin1(key));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(2);
  // The stretch pushes the title and subtitle to the bottom of the fixed-height card, leaving the
  // icon at the top.
  layout->addWidget(gradientIcon(icon, 28, from, to), 0, Qt::AlignLeading);
  layout->addStretch(1);
  layout->addWidget(title);
  layout->addWidget(subtitle);
  return card;
}

}  // namespace

AiCard::AiCard(QWidget* parent)
    : QWidget(parent),
      loadingCard_(new AiGlassCard(118)),
      statusCard_(new AiGlassCard(128)),
      statusLeading_(new QWidget),
      statusSpinner_(new ui::Spinner(28, 2.5, ui::argb(0xFF9B8FF8))),
      statusIcon_(new ui::Icon(0xF596, 28, ui::argb(0xFF9B8FF8))),
      statusTitle_(aiText({.color = ui::argb(kAiTitle), .size = 15, .weight = 600}, "ai_status_title")),
      statusFigure_(aiText({.color = ui::argb(kAiAccent), .size = 13, .weight = 700}, "ai_progress_figure")),
      statusSubtitle_(aiText({.color = ui::argb(kAiSubtitle), .size = 12, .lineHeight = 1.4}, "ai_status_subtitle")),
      reserveButton_(new ui::Button),
      assistantTitle_(aiText({.color = ui::argb(kAiTitle), .size = 14, .weight = 600})),
      assistantSubtitle_(aiText({.color = ui::argb(kAiSubtitle), .size = 11})),
      tipsTitle_(aiText({.color = ui::argb(kAiTitle), .size = 14, .weight = 600})),
      tipsSubtitle_(aiText({.color = ui::argb(kAiSubtitle), .size = 11})),
      usageCard_(new AiGlassCard(104)),
      usageTitle_(aiText({.color = ui::argb(kAiTitle), .size = 14, .weight = 600})),
      usageSubtitle_(aiText({.color = ui::argb(kAiSubtitle), .size = 11}, "ai_usage_subtitle")),
      usageLimit_(aiText({.color = ui::argb(kAiTitle), .size = 13, .weight = 700}, "ai_usage_limit")),
      usageSpinner_(new ui::Spinner(18, 2, ui::argb(kAiAccent))),
      usageBar_(new AiUsageBar),
      managementRow_(new QWidget),
      restartTile_(new AiManagementTile(0xF0106, ui::argb(0xFF9B8FF8), "ai_restart_tile")),
      deleteTile_(new AiManagementTile(0xF696, ui::argb(0xFFFF6B6B), "ai_delete_tile")) {
  setObjectName(QStringLiteral("ai_card"));
  loadingCard_->setObjectName(QStringLiteral("ai_loading_card"));
  statusCard_->setObjectName(QStringLiteral("ai_status_card"));
  usageCard_->setObjectName(QStringLiteral("ai_usage_card"));
  usageBar_->setObjectName(QStringLiteral("ai_usage_bar"));

  auto* loadingLayout = new QHBoxLayout(loadingCard_);
  loadingLayout->addWidget(new ui::Spinner(24, 2, ui::argb(kAiAccent)), 0, Qt::AlignCenter);

  // Status card: leading element, title (+ figure) over subtitle, reserve button.
  statusLeading_->setFixedSize(28, 28);
  // Both leading children share the 28-pixel box; render shows the spinner while provisioning and
  // the icon otherwise.
  statusSpinner_->setParent(statusLeading_);
  statusIcon_->setParent(statusLeading_);
  // The icon is painted with a gradient laid over its 28-pixel box instead of a flat colour.
  static_cast<ui::Icon*>(statusIcon_)->setBrush(ui::gradientBrush({ui::argb(0xFFB8B0F8), ui::argb(0xFF9B8FF8)}, QRectF(0, 0, 28, 28)));
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(6);
  // The figure follows the title; the title gives way (ellipsis) when short of room.
  statusTitle_->setSizePolicy(QSizePolicy::Preferred, statusTitle_->sizePolicy().verticalPolicy());
  statusTitle_->setMaxLines(1);
  titleLine->addWidget(statusTitle_, 0, Qt::AlignVCenter);
  titleLine->addWidget(statusFigure_, 0, Qt::AlignVCenter);
  titleLine->addStretch(1);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addLayout(titleLine);
  texts->addWidget(statusSubtitle_);
  reserveButton_->setObjectName(QStringLiteral("ai_reserve_button"));
  ui::ButtonStyle reserveStyle;
  reserveStyle.gradient = ui::Gradient{ui::argb(0xFF8B82F8), ui::argb(kAiAccent)};
  reserveStyle.label = {.size = 13, .weight = 600};
  reserveStyle.radius = 20;
  reserveStyle.padding = QMargins(16, 8, 16, 8);
  reserveStyle.shadow = ui::BoxShadow{ui::withOpacity(ui::argb(kAiAccent), 0.35), QPointF(0, 4), 10};
  reserveStyle.spinnerSize = 16;
  reserveButton_->setButtonStyle(reserveStyle);
  auto* statusRow = new QHBoxLayout(statusCard_);
  statusRow->setContentsMargins(18, 18, 18, 18);
  statusRow->setSpacing(16);
  statusRow->addWidget(statusLeading_, 0, Qt::AlignVCenter);
  statusRow->addLayout(texts, 1);
  // A negative spacing narrows the gap before the reserve button.
  statusRow->addSpacing(-4);
  statusRow->addWidget(reserveButton_, 0, Qt::AlignVCenter);

  // Ready: assistant and tips side by side.
  assistantCard_ = featureCard(0xF596, ui::argb(0xFFB8B0F8), ui::argb(0xFF9B8FF8), assistantTitle_, assistantSubtitle_, "ai_ready_assistant");
  tipsCard_ = featureCard(0xF03A0, ui::argb(0xFFCAB8F8), ui::argb(0xFFB09AE8), tipsTitle_, tipsSubtitle_, "ai_ready_tips");
  auto* readyLayout = new QHBoxLayout;
  readyLayout->setSpacing(12);
  readyLayout->addWidget(assistantCard_, 1);
  readyLayout->addWidget(tipsCard_, 1);
  // A tap pushes the chat page onto the nearest navigator; with no navigator nothing happens.
  assistantCard_->setOnTap(ui::guarded(this, [this] {
    if (auto* navigator = ui::Navigator::of(this)) ui::detach(navigator->push(new ChatPage), kAiCardLogger);
  }));
  tipsCard_->setOnTap(ui::guarded(this, [this] {
    if (auto* navigator = ui::Navigator::of(this)) ui::detach(navigator->push(new SmartTipsPage), kAiCardLogger);
  }));

  // Usage.
  auto* usageTexts = new QVBoxLayout;
  usageTexts->setSpacing(2);
  usageTexts->addWidget(usageTitle_);
  usageTexts->addWidget(usageSubtitle_);
  auto* usageRow = new QHBoxLayout;
  usageRow->setSpacing(12);
  usageRow->addWidget(gradientIcon(0xF00CE, 24, ui::argb(0xFFB8B0F8), ui::argb(kAiAccent)));
  usageRow->addLayout(usageTexts, 1);
  usageRow->addWidget(usageSpinner_);
  usageRow->addWidget(usageLimit_);
  auto* usageLayout = new QVBoxLayout(usageCard_);
  usageLayout->setContentsMargins(16, 16, 16, 16);
  usageLayout->setSpacing(12);
  usageLayout->addLayout(usageRow);
  usageLayout->addWidget(usageBar_);

  // Management.
  auto* managementLayout = new QHBoxLayout(managementRow_);
  managementLayout->setContentsMargins(0, 0, 0, 0);
  managementLayout->setSpacing(10);
  managementLayout->addWidget(restartTile_, 1);
  managementLayout->addWidget(deleteTile_, 1);
  // The tiles refuse taps themselves while busy, so restart and remove never run twice from a
  // tile.
  restartTile_->onTap = [this] { ui::detach(restart(), kAiCardLogger); };
  deleteTile_->onTap = [this] { ui::detach(remove(), kAiCardLogger); };
  // A click while a reservation is in flight is ignored.
  connect(reserveButton_, &QAbstractButton::clicked, this, [this] {
    if (!reserving_) ui::detach(reserve(), kAiCardLogger);
  });

  auto* column = new QVBoxLayout(this);
  // The cards lie in the card itself (no box of their own around them), so
  // their shadows fall in the gaps and the margins between them.
  column->setContentsMargins(16, 0, 16, 0);
  column->setSpacing(10);
  column->addWidget(loadingCard_);
  column->addWidget(statusCard_);
  column->addLayout(readyLayout);
  column->addWidget(usageCard_);
  column->addWidget(managementRow_);
  column->addStretch(1);  // the cards keep their own heights in a taller slot
  // This first render uses the initial state, before any status has arrived.
  render();
}

AiCard::~AiCard() = default;

// The status loads on the first show only; hiding and showing the card again does not reload it.
void AiCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  ui::detach(loadStatus(), kAiCardLogger);
}

void AiCard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A language change only needs a render, because render sets every text.
  if (event->type() == QEvent::LanguageChange) render();
}

// Each request runs on a copy of the service held by its own frame, so a card
// that goes while it waits leaves nothing the request still reads; after
// every wait the card checks that it still lives before touching itself.
QCoro::Task<void> AiCard::loadStatus() {
  QPointer<AiCard> alive(this);
  const app::AiService service = service_;
  const app::AiStatus status = co_await service.getStatus();
  if (!alive) co_return;
  status_ = status;
  loading_ = false;
  trackProvisioning(status);
  render();
  // A provisioning backend is polled; a ready one loads its usage.
  if (status.status == app::AiBackendStatus::provisioning) startPolling();
  if (status.status == app::AiBackendStatus::ready) ui::detach(loadWeeklyUsage(), kAiCardLogger);
}

// Any earlier poll timer is deleted first, so a load followed by a reservation still leaves at
// most one.
void AiCard::startPolling() {
  delete pollTimer_;
  pollTimer_ = new ui::PeriodicTimer(kPollPeriod, [this] { ui::detach(pollTick(), kAiCardLogger); }, this);
}

QCoro::Task<void> AiCard::pollTick() {
  QPointer<AiCard> alive(this);
  const app::AiService service = service_;
  const app::AiStatus status = co_await service.getStatus();
  if (!alive) co_return;
  status_ = status;
  trackProvisioning(status);
  render();
  if (status.status == app::AiBackendStatus::ready) ui::detach(loadWeeklyUsage(), kAiCardLogger);
  // Polling ends once the status is no longer provisioning.
  if (status.status != app::AiBackendStatus::provisioning && pollTimer_) {
    pollTimer_->deleteLater();
    pollTimer_->stop();
    pollTimer_ = nullptr;
  }
}

// A server-given createdAt always wins; without one, the first time provisioning is seen becomes
// the start and is kept across polls, so the percent does not restart on each poll.
void AiCard::trackProvisioning(const app::AiStatus& status) {
  if (status.status == app::AiBackendStatus::provisioning) {
    if (status.createdAt) {
      provisioningStartedAt_ = status.createdAt;
    } else if (!provisioningStartedAt_) {
      provisioningStartedAt_ = app::Clock::current().now();
    }
    // Only one progress timer runs, and it redraws only while the status is still provisioning.
    if (!progressTimer_) {
      progressTimer_ = new ui::PeriodicTimer(kProgressPeriod, [this] {
        if (status_ && status_->status == app::AiBackendStatus::provisioning) render();
      }, this);
    }
  } else {
    // Any other status clears the start time and stops the progress timer.
    provisioningStartedAt_.reset();
    delete progressTimer_;
    progressTimer_ = nullptr;
  }
}

// Gives elapsed time as a share of kNominalProvisioningMs, capped at 99 so it never reads as
// finished before the status does. For example, a quarter of the nominal time gives 25, and twice
// the nominal time gives 99 rather than 200.
int AiCard::provisioningProgressPercent() const {
  if (!provisioningStartedAt_) return 0;
  const qint64 elapsed = provisioningStartedAt_->msecsTo(app::Clock::current().now());
  // A start time in the future, such as a clock behind createdAt, reads as 0.
  if (elapsed <= 0) return 0;
  return static_cast<int>(std::clamp<qint64>(elapsed * 100 / kNominalProvisioningMs, 0, 99));
}

QCoro::Task<void> AiCard::loadWeeklyUsage() {
  QPointer<AiCard> alive(this);
  const app::AiService service = service_;
  // The flag is set before the wait so the spinner replaces the limit text while the usage loads.
  usageLoading_ = true;
  render();
  const std::optional<app::AiWeeklyUsage> usage = co_await service.getWeeklyUsage();
  if (!alive) co_return;
  usage_ = usage;
  usageLoading_ = false;
  render();
}

QCoro::Task<void> AiCard::reserve() {
  QPointer<AiCard> alive(this);
  const app::AiService service = service_;
  reserving_ = true;
  render();
  const app::AiStatus result = co_await service.createDroplet();
  if (!alive) co_return;
  // A failed reservation keeps the old status_ and only shows a snack bar.
  if (result.status == app::AiBackendStatus::error) {
    reserving_ = false;
    render();
    showSnack(l10n(this)->aiBackendReserveFailed());
    co_return;
  }
  // Any other result is taken as the new status, just as a load would be, with polling or usage
  // loading to follow.
  status_ = result;
  reserving_ = false;
  trackProvisioning(result);
  render();
  if (result.status == app::AiBackendStatus::provisioning) startPolling();
  if (result.status == app::AiBackendStatus::ready) ui::detach(loadWeeklyUsage(), kAiCardLogger);
}

QCoro::Task<void> AiCard::restart() {
  QPointer<AiCard> alive(this);
  const app::AiService service = service_;
  // The texts are captured before the wait and used to build the snack bar afterwards.
  const auto texts = l10n(this);
  restarting_ = true;
  render();
  std::optional<QString> failure;
  try {
    co_await service.restartDroplet();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!alive) co_return;
  // Either way a snack bar appears, and a failure includes the exception's text; the status is not
  // reloaded after a restart.
  showSnack(failure ? texts->aiBackendRestartFailed(*failure) : texts->aiBackendRestartingSnack());
  restarting_ = false;
  render();
}

QCoro::Task<void> AiCard::remove() {
  QPointer<AiCard> alive(this);
  const auto texts = l10n(this);
  const ui::RouteResult answer = co_await ui::showDialog(this, new AiDeleteDialog);
  // A dismissed dialog (no result) or a false answer leaves everything as it is.
  if (!alive || !answer || !answer->toBool()) co_return;
  const app::AiService service = service_;
  // The model service is created once, on the first delete, and kept for later ones.
  if (!modelService_) modelService_.emplace();
  const app::AiModelService models = *modelService_;
  deleting_ = true;
  render();
  try {
    co_await service.deleteDroplet();
    // The server is gone whether or not the card still is: its level goes too.
    co_await models.clearCachedLevel();
    if (!alive) co_return;
    // After deleting, the status is fetched again so render shows the state that follows.
    const app::AiStatus status = co_await service.getStatus();
    if (!alive) co_return;
    status_ = status;
    deleting_ = false;
    render();
  } catch (const std::exception& error) {
    if (!alive) co_return;
    showSnack(texts->aiBackendDeleteFailed(QString::fromUtf8(error.what())));
    deleting_ = false;
    render();
  }
}

void AiCard::showSnack(const QString& text) {
  if (auto* snackBars = ui::SnackBars::of(this)) snackBars->show({text});
}

void AiCard::render() {
  const auto texts = l10n(this);
  // With no translation table yet, nothing is updated.
  if (!texts) return;
  const auto state = status_ ? std::optional(status_->status) : std::nullopt;
  const bool ready = !loading_ && state == app::AiBackendStatus::ready;
  const bool provisioning = !loading_ && state == app::AiBackendStatus::provisioning;
  const bool missing = !loading_ && state == app::AiBackendStatus::missing;
  // "Failed" covers an error status, any status outside the three named ones, and a missing
  // status_ once loading has ended; for example, status_ empty with loading_ false counts as
  // failed.
  const bool failed = !loading_ && !ready && !provisioning && !missing;

  loadingCard_->setVisible(loading_);
  statusCard_->setVisible(provisioning || failed || missing);
  assistantCard_->setVisible(ready);
  tipsCard_->setVisible(ready);
  usageCard_->setVisible(ready);
  // The management row shows for ready, provisioning and failed, but the restart tile only for
  // ready, so the other two show the delete tile alone.
  managementRow_->setVisible(ready || provisioning || failed);
  restartTile_->setVisible(ready);

  statusSpinner_->setVisible(provisioning);
  statusIcon_->setVisible(!provisioning);
  static_cast<ui::Icon*>(statusIcon_)->setCodePoint(failed ? 0xF712 : 0xF596);
  statusFigure_->setVisible(provisioning);
  reserveButton_->setVisible(missing);
  if (provisioning) {
    statusTitle_->setText(texts->aiBackendSettingUpTitle());
    statusFigure_->setText(QStringLiteral("%1%").arg(provisioningProgressPercent()));
    statusSubtitle_->setText(texts->aiBackendSettingUpSubtitle());
    // The provisioning card cannot be tapped; a tap on the failed card reloads the status, and a
    // tap on the missing card reserves a backend.
    statusCard_->setOnTap({});
  } else if (failed) {
    statusTitle_->setText(texts->aiBackendUnavailableTitle());
    statusSubtitle_->setText(texts->aiBackendUnavailableSubtitle());
    statusCard_->setOnTap([this] { ui::detach(loadStatus(), kAiCardLogger); });
  } else if (missing) {
    statusTitle_->setText(texts->skillsReserveAiBackend());
    statusSubtitle_->setText(texts->aiBackendReserveSubtitle());
    statusCard_->setOnTap([this] {
      if (!reserving_) ui::detach(reserve(), kAiCardLogger);
    });
  }
  reserveButton_->setText(texts->aiBackendReserveButton());
  reserveButton_->setLoading(reserving_);

  assistantTitle_->setText(texts->aiAssistantTitle());
  assistantSubtitle_->setText(texts->aiAssistantSubtitle());
  tipsTitle_->setText(texts->smartTipsTitle());
  tipsSubtitle_->setText(texts->smartTipsSubtitle());

  usageTitle_->setText(texts->aiUsageTitle());
  // The subtitle reads "unavailable" only when there is no usage and none is loading; while
  // loading it shows a count of 0.
  if (!usage_ && !usageLoading_) {
    usageSubtitle_->setText(texts->aiUsageUnavailable());
  } else {
    usageSubtitle_->setText(texts->aiUsageRequestsThisWeek(usage_ ? usage_->requestCount : 0));
  }
  usageSpinner_->setVisible(usageLoading_);
  usageLimit_->setVisible(!usageLoading_);
  const double fraction = usage_ ? usage_->usedFraction() : 0.0;
  // Rounds half up: a fraction of 0.426 gives 42.6 + 0.5, floored to 43.
  const int percent = static_cast<int>(std::floor(std::clamp(fraction * 100, 0.0, 100.0) + 0.5));
  usageLimit_->setText(texts->aiUsageWeeklyLimit(QStringLiteral("%1%").arg(percent)));
  // The bar clamps the unclamped fraction itself.
  static_cast<AiUsageBar*>(usageBar_)->setValue(fraction);

  restartTile_->setLabel(texts->aiBackendRestartButton());
  restartTile_->setBusy(restarting_);
  deleteTile_->setLabel(texts->delete_());
  deleteTile_->setBusy(deleting_);
}

AiDeleteDialog::AiDeleteDialog(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai_delete_dialog"));
  setFixedWidth(320);
  const auto texts = l10n(parent ? parent : this);
  auto* title = new ui::Text;
  title->setStyle({.color = ui::argb(0xFF1D1B20), .size = 24});
  auto* body = new ui::Text;
  body->setStyle({.color = ui::argb(0xFF49454F), .size = 14, .lineHeight = 1.4});
  auto* cancel = new ui::Button;
  auto* confirm = new ui::Button;
  cancel->setObjectName(QStringLiteral("ai_delete_cancel"));
  confirm->setObjectName(QStringLiteral("ai_delete_confirm"));
  ui::ButtonStyle style;
  style.foreground = ui::argb(kAiAccent);
  style.label = {.size = 14, .weight = 500};
  style.radius = 20;
  style.height = 40;
  style.padding = QMargins(12, 0, 12, 0);
  cancel->setButtonStyle(style);
  // The same style is reused with only the foreground changed, so confirm differs from cancel in
  // colour alone.
  style.foreground = ui::argb(0xFFFF6B6B);
  confirm->setButtonStyle(style);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  layout->addWidget(title);
  layout->addWidget(body);
  layout->addLayout(actions);
  // The lambda captures the widget pointers by value, so the deferred call below can fill the same
  // widgets again.
  const auto retranslate = [=, this] {
    const auto table = l10n(this);
    if (!table) return;
    title->setText(table->aiBackendDeleteTitle());
    body->setText(table->aiBackendDeleteMessage());
    cancel->setText(table->cancel());
    confirm->setText(table->delete_());
  };
  retranslate();
  QTimer::singleShot(0, this, retranslate);  // once the dialog lies in the window, its table is known
  // Closing with false or true gives remove its answer; only true goes on to delete.
  connect(cancel, &QAbstractButton::clicked, this, [this] { ui::closeOverlay(this, QVariant(false)); });
  connect(confirm, &QAbstractButton::clicked, this, [this] { ui::closeOverlay(this, QVariant(true)); });
  (void)texts;
}

// The height comes from the layout's height for the fixed width of 320.
QSize AiDeleteDialog::sizeHint() const { return QSize(320, layout()->heightForWidth(320)); }

// The dialog draws its own rounded background with 28-pixel corners.
void AiDeleteDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paintBox(painter, rect(), ui::Corners::all(28), ui::argb(0xFFF3EDF7));
}

}  // namespace quenvex::screens
