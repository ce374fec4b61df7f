/*
 * Builds the referral programme's two sheets on a shared sheet frame. ReferralSheet creates all
 * its widgets once in its constructor. After that, render() only refills texts and switches
 * visibility from loading_, error_, errorText_ and info_. refresh() is a coroutine that marks the
 * sheet as loading, awaits the referral service, stores either the info or the failure, and
 * renders again; it runs once from the constructor and again from the retry button. Copy and share
 * act only once a non-empty code has loaded. ReferralCongratsSheet is static: its texts are chosen
 * once, from the context and the role, and its button closes the overlay.
 */
#include "screens/home/referral_sheets.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QScrollArea>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/home/home_look.h"
#include "services/http_client.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/snack_bars.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr double kReferralSheetInitial = 0.7;
constexpr double kReferralSheetMinimum = 0.5;
constexpr double kReferralSheetMaximum = 0.92;
constexpr char32_t kReferralGiftGlyph = 0xF61A;
constexpr char32_t kReferralCopyGlyph = 0xF66C;
constexpr char32_t kReferralShareGlyph = 0xF826;
constexpr char32_t kReferralPartyGlyph = 0xF625;
constexpr char32_t kReferralBadgeGlyph = 0xF03C0;

// The accent colour at a given opacity; the sheet uses 0.75 for the body, 0.65 for the counters
// and 0.55 for the tap-to-copy hint.
QColor referralAccentAt(double alpha) { return ui::withOpacity(ui::argb(home_look::accent), alpha); }

ui::Text* referralCentred(const QString& text, ui::TextStyle style) {
  auto* label = new ui::Text(text, style);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// The gold pill of the share and continue buttons.
ui::ButtonStyle goldButtonStyle(bool withShadow, QColor shadow) {
  // With `withShadow` false the pill has no shadow; ReferralSheet passes whether sharing is
  // active, so the disabled button is drawn flat, while the congratulation always passes true.
  ui::ButtonStyle style{
      .gradient = ui::Gradient{ui::argb(home_look::giftTop), ui::argb(home_look::giftBottom), {0, 0}, {0, 1}},
      .foreground = ui::argb(home_look::giftInk),
      .disabledForeground = ui::withOpacity(ui::argb(home_look::giftInk), 0.5),
      .label = ui::TextStyle{.size = 16, .weight = 700, .letterSpacing = 1.2},
      .iconSize = 20,
      .iconGap = 10,
      .radius = 28,
      .height = 56,
      .fullWidth = true,
  };
  // The shadow colour is the caller's, at 30 % opacity, offset 6 px down and blurred 14 px.
  if (withShadow) style.shadow = ui::BoxShadow{ui::withOpacity(shadow, 0.3), QPointF(0, 6), 14, 0};
  return style;
}

// The cream box with a gold border that holds the code and the badge.
ui::DecoratedBox* creamBox() {
  // Shared by the code box and the congratulation badge; the caller gives it a layout and its
  // contents.
  auto* box = new ui::DecoratedBox;
  box->setFill(ui::argb(home_look::giftPaper));
  box->setCorners(ui::Corners::all(20));
  box->setBorder(ui::Border{ui::withOpacity(ui::argb(home_look::giftBottom), 0.4), 1.2});
  return box;
}

// A plain widget that acts as a button: a tap is a left press followed by a release inside its
// rect.
class ReferralTapTarget : public QWidget {
 public:
  explicit ReferralTapTarget(std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // The same callback is also handed to ui::acceptKeyboardTaps.
    ui::acceptKeyboardTaps(this, onTap_, 20);
  }

 protected:
  // Pressing any other button clears pressed_, so a following release does not tap.
  void mousePressEvent(QMouseEvent* event) override { pressed_ = event->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Dragging out before letting go cancels the tap, because the release must land inside the
    // widget.
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    // Cleared before the callback runs, so the next tap needs a fresh press.
    pressed_ = false;
    if (tap) onTap_();
  }

 private:
  std::function<void()> onTap_;
  bool pressed_ = false;
};

}  // namespace

ReferralSheetFrame::ReferralSheetFrame(QWidget* parent)
    : AccountSheetPanel({.initial = kReferralSheetInitial, .minimum = kReferralSheetMinimum,
                         .maximum = kReferralSheetMaximum},
                        {.insets = QMargins(24, 0, 24, 32), .belowHandle = 16}, parent) {
  // Short content on a tall sheet: no bar beside the rounded corner (the
  // wheel and the keys still scroll when the window is short).
  scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Every widget pointer is assigned before render() runs at the end, because render() dereferences
// all of them. The text widgets start empty and get their strings from render().
ReferralSheet::ReferralSheet(QWidget* context)
    : context_(context), service_(app::HTTPClient::shared()) {
  setObjectName(QStringLiteral("referral_sheet"));
  QVBoxLayout* column = list();
  column->addSpacing(4);
  column->addWidget(new ui::Icon(kReferralGiftGlyph, 56, ui::argb(home_look::giftDeep)), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  // Title and body are created empty; render() sets them so they can follow a language change.
  title_ = referralCentred({}, {.color = ui::argb(home_look::accent), .size = 22, .weight = 800, .letterSpacing = -0.5});
  column->addWidget(title_);
  column->addSpacing(12);
  body_ = referralCentred({}, {.color = referralAccentAt(0.75), .size = 14, .lineHeight = 1.4});
  column->addWidget(body_);
  column->addSpacing(28);

  auto* loading = new ui::DecoratedBox;
  loading->setFill(ui::argb(home_look::giftPaper));
  loading->setCorners(ui::Corners::all(20));
  // While loading, this fixed-height cream box with a spinner stands in for the code box.
  loading->setFixedHeight(78);
  auto* loadingLayout = new QVBoxLayout(loading);
  loadingLayout->addWidget(new ui::Spinner(36, 2.5, ui::argb(home_look::giftDeep)), 0, Qt::AlignCenter);
  loadingBox_ = loading;
  loadingBox_->setObjectName(QStringLiteral("referral_loading"));
  column->addWidget(loadingBox_);

  errorBox_ = new QWidget;
  errorBox_->setObjectName(QStringLiteral("referral_error"));
  auto* errorLayout = new QVBoxLayout(errorBox_);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  errorLayout->setSpacing(12);
  auto* errorPanel = new ui::DecoratedBox;
  // Both error colours are fixed ARGB values, not part of the home palette.
  errorPanel->setFill(ui::withOpacity(ui::argb(0xFFF44336), 0.08));
  errorPanel->setCorners(ui::Corners::all(12));
  auto* errorPanelLayout = new QVBoxLayout(errorPanel);
  errorPanelLayout->setContentsMargins(16, 14, 16, 14);
  errorMessage_ = new ui::Text({}, {.color = ui::argb(0xFFCC3333), .size = 13});
  errorMessage_->setObjectName(QStringLiteral("referral_error_text"));
  errorPanelLayout->addWidget(errorMessage_);
  errorLayout->addWidget(errorPanel);
  retry_ = new ui::Button;
  retry_->setObjectName(QStringLiteral("referral_try_again"));
  retry_->setButtonStyle(ui::ButtonStyle{.foreground = ui::argb(home_look::accent),
                                         .label = ui::TextStyle{.size = 14, .weight = 600},
                                         .radius = 8,
                                         .padding = QMargins(12, 8, 12, 8)});
  // Starts a new refresh without awaiting it. refresh() sets loading and renders before it awaits,
  // so the error box hides at once.
  connect(retry_, &QAbstractButton::clicked, this, [this] { ui::detach(refresh(), QStringLiteral("ReferralSheet")); });
  errorLayout->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addWidget(errorBox_);

  // The whole code box, including the hint under it, is the tap target that copies.
  codeBox_ = new ReferralTapTarget([this] { copyCode(); });
  codeBox_->setObjectName(QStringLiteral("referral_code_box"));
  auto* codeLayout = new QVBoxLayout(codeBox_);
  codeLayout->setContentsMargins(0, 0, 0, 0);
  codeLayout->setSpacing(8);
  auto* cream = creamBox();
  // The cream box and the hint below let mouse events through to the tap target behind them, so a
  // press anywhere on them copies.
  cream->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* creamRow = new QHBoxLayout(cream);
  creamRow->setContentsMargins(20, 22, 20, 22);
  creamRow->setSpacing(14);
  // Stretches on both sides centre the code and the copy icon as a group.
  creamRow->addStretch(1);
  code_ = new ui::Text({}, {.color = ui::argb(home_look::giftDeep), .size = 30, .weight = 800, .letterSpacing = 4});
  code_->setObjectName(QStringLiteral("referral_code"));
  // The code is always laid out left to right, so its characters keep their order in right-to-left
  // languages.
  code_->setReadingDirection(Qt::LeftToRight);
  creamRow->addWidget(code_, 0, Qt::AlignVCenter);
  creamRow->addWidget(new ui::Icon(kReferralCopyGlyph, 22, ui::argb(home_look::giftDeep)), 0, Qt::AlignVCenter);
  creamRow->addStretch(1);
  codeLayout->addWidget(cream);
  tapToCopy_ = referralCentred({}, {.color = referralAccentAt(0.55), .size = 12});
  tapToCopy_->setAttribute(Qt::WA_TransparentForMouseEvents);
  codeLayout->addWidget(tapToCopy_);
  column->addWidget(codeBox_);
  column->addSpacing(24);

  counters_ = referralCentred({}, {.color = referralAccentAt(0.65), .size = 13});
  counters_->setObjectName(QStringLiteral("referral_counters"));
  column->addWidget(counters_);
  column->addSpacing(24);
  // The share button's text, style and enabled state are set by render(), since they depend on the
  // phase.
  share_ = new ui::Button;
  share_->setObjectName(QStringLiteral("referral_share"));
  share_->setIcon(kReferralShareGlyph);
  connect(share_, &QAbstractButton::clicked, this, &ReferralSheet::share);
  column->addWidget(share_);

  // The first render shows the spinner, because loading_ starts true; the fetch then runs
  // detached.
  render();
  ui::detach(refresh(), QStringLiteral("ReferralSheet"));
}

// Loading outranks error; refresh() clears error_ whenever it starts, so a retry reports loading.
ReferralSheet::Phase ReferralSheet::phase() const {
  if (loading_) return Phase::loading;
  return error_ ? Phase::error : Phase::loaded;
}

// ui::Mounted lets each path stop after an await without touching members once the sheet is gone.
// Any state from an earlier attempt is reset and rendered before the fetch.
QCoro::Task<void> ReferralSheet::refresh() {
  ui::Mounted alive(this);
  loading_ = true;
  error_ = false;
  errorText_.reset();
  render();
  try {
    app::ReferralInfo info = co_await service_.fetch();
    if (!alive) co_return;
    // On success info_ is replaced. A failure below leaves any earlier info_ in place.
    info_ = std::move(info);
    loading_ = false;
  } catch (const app::ReferralException& failure) {
    if (!alive) co_return;
    error_ = true;
    loading_ = false;
    // A ReferralException carries a message for the user. Other std::exception failures leave
    // errorText_ empty, so render() falls back to the generic network text.
    errorText_ = failure.message();
  } catch (const std::exception&) {
    if (!alive) co_return;
    error_ = true;
    loading_ = false;
  }
  render();
}

// Does nothing until a non-empty code is loaded. The snack bar appears only where a SnackBars host
// is found.
void ReferralSheet::copyCode() {
  if (!info_ || info_->code.isEmpty()) return;
  QApplication::clipboard()->setText(info_->code);
  if (auto* bars = ui::SnackBars::of(this)) bars->show(ui::SnackBar{l10n(this)->referralCopied(), std::chrono::seconds(4)});
}

bool ReferralSheet::shareText(const QString& message) {
  QUrl mail(QStringLiteral("mailto:"));
  QUrlQuery query;
  // The message is passed through QUrl::toPercentEncoding before it becomes the mailto `body`
  // item.
  query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(QUrl::toPercentEncoding(message)));
  mail.setQuery(query);
  // Returns whether the desktop accepted the URL. share() treats false as the cue to use the
  // clipboard.
  return QDesktopServices::openUrl(mail);
}

// Uses the same guard as copyCode(). The fallback puts the whole share message on the clipboard,
// not just the code, but shows the same "copied" snack.
void ReferralSheet::share() {
  if (!info_ || info_->code.isEmpty()) return;
  const QString message = l10n(this)->referralShareMessage(info_->code);
  // No share sheet on this desktop: a mail through the desktop, else the clipboard.
  if (shareText(message)) return;
  QApplication::clipboard()->setText(message);
  if (auto* bars = ui::SnackBars::of(this)) bars->show(ui::SnackBar{l10n(this)->referralCopied(), std::chrono::seconds(4)});
}

void ReferralSheet::render() {
  // Before the sheet has a parent, its texts come from context_. Once it has a parent, or when
  // there is no context or the context has been deleted (QPointer becomes null), they come from
  // the sheet itself.
  const auto texts = l10n(parentWidget() || !context_ ? static_cast<QWidget*>(this) : context_.data());
  title_->setText(texts->referralTitle());
  body_->setText(texts->referralBody());
  loadingBox_->setVisible(loading_);
  // Exactly one of the three boxes shows. Loading shows the spinner; otherwise an error shows the
  // error box; otherwise the code box shows.
  errorBox_->setVisible(!loading_ && error_);
  codeBox_->setVisible(!loading_ && !error_);
  // The error text is always filled, even while hidden. It wraps either the service's message or
  // the generic network error.
  errorMessage_->setText(texts->referralLoadError(errorText_.value_or(texts->referralNetworkError())));
  retry_->setText(texts->referralTryAgain());
  code_->setText(info_ ? info_->code : QString());
  tapToCopy_->setText(texts->referralTapToCopy());
  // No info: empty and hidden. Nobody referred yet: a "none yet" line. Otherwise both counts go
  // into the stats text, for example 3 referred and 1 rewarded.
  if (!info_) {
    counters_->setText(QString());
  } else if (info_->referredCount == 0) {
    counters_->setText(texts->referralNoneYet());
  } else {
    counters_->setText(texts->referralStats(info_->referredCount, info_->rewardedCount));
  }
  counters_->setVisible(info_.has_value());
  // Sharing needs loaded info and a settled, error-free phase; in every other case the button is
  // disabled and has no shadow.
  const bool active = info_.has_value() && !loading_ && !error_;
  share_->setText(texts->referralShare());
  share_->setButtonStyle(goldButtonStyle(active, ui::argb(home_look::giftBottom)));
  share_->setEnabled(active);
}

// The texts are read once from `context` here and never set again.
ReferralCongratsSheet::ReferralCongratsSheet(app::ReferralRole role, QWidget* context) : role_(role) {
  setObjectName(QStringLiteral("referral_congrats_sheet"));
  const auto texts = l10n(context);
  QVBoxLayout* column = list();
  column->addSpacing(4);
  column->addWidget(new ui::Icon(kReferralPartyGlyph, 64, ui::argb(home_look::giftDeep)), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  column->addWidget(referralCentred(texts->referralCongratsTitle(),
                                    {.color = ui::argb(home_look::accent), .size = 26, .weight = 800, .letterSpacing = -0.5}));
  column->addSpacing(12);
  // Only the referrer role picks the referrer text; any other role gets the referee text.
  auto* body = referralCentred(role == app::ReferralRole::referrer ? texts->referralCongratsReferrer()
                                                                   : texts->referralCongratsReferee(),
                               {.color = referralAccentAt(0.75), .size = 14, .lineHeight = 1.4});
  body->setObjectName(QStringLiteral("referral_congrats_body"));
  column->addWidget(body);
  column->addSpacing(28);
  auto* badge = creamBox();
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(20, 22, 20, 22);
  badgeRow->setSpacing(12);
  badgeRow->addStretch(1);
  badgeRow->addWidget(new ui::Icon(kReferralBadgeGlyph, 28, ui::argb(home_look::giftDeep)), 0, Qt::AlignVCenter);
  badgeRow->addWidget(new ui::Text(texts->referralCongratsBadge(),
                                   {.color = ui::argb(home_look::giftDeep), .size = 22, .weight = 800, .letterSpacing = 0.5}),
                      0, Qt::AlignVCenter);
  badgeRow->addStretch(1);
  column->addWidget(badge);
  column->addSpacing(28);
  auto* next = new ui::Button;
  next->setObjectName(QStringLiteral("referral_congrats_continue"));
  next->setText(texts->referralCongratsContinue());
  next->setButtonStyle(goldButtonStyle(true, ui::argb(home_look::giftTop)));
  // Closes the overlay that holds this sheet.
  connect(next, &QAbstractButton::clicked, this, [this] { ui::closeOverlay(this); });
  column->addWidget(next);
}

}  // namespace quenvex::screens
