/*
 * Builds the home header: a painted two-line greeting and three round buttons (referral gift,
 * browser, profile), placed by hand in place() rather than by a layout. Below 430 px wide it is
 * compact: the browser and profile buttons sit on a row under the greeting, with the gift at the
 * far end. Otherwise the greeting shares one row with the buttons, which are aligned to the
 * trailing side. retranslate refreshes texts and tooltips and then re-places. It runs at
 * construction, on a browser-support change and on language or direction changes, and resizeEvent
 * also re-places. heightForWidth uses the same measures, so the parent layout leaves the right
 * room.
 */
#include "screens/home/home_header.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "l10n/l10n.h"
#include "screens/home/home_entry_points.h"
#include "screens/home/referral_gift_button.h"
#include "services/auth_service.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/style.h"
#include "ui/tap_guard.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr int kHeaderCircle = 44;
constexpr double kHeaderCompactWidth = 430;
constexpr char32_t kBrowserGlyph = 0xF00C6;
constexpr char32_t kProfileGlyph = 0xF0071;

QFont headerWelcomeFont() { return ui::textFont(14, 400); }
QFont headerHiFont() { return ui::textFont(26, 700); }

struct HeaderMeasures {
  int padH, padV, spacing;
};

// At width 480: padding 24 and 20, spacing 10. At width 300 the header is compact and 300 − 40 =
// 260 < 280, so the spacing drops to 6.
HeaderMeasures headerMeasuresFor(int width) {
  const bool compact = width < kHeaderCompactWidth;
  HeaderMeasures m{compact ? 20 : 24, compact ? 16 : 20, 10};
  if (compact && width - 2 * m.padH < 280) m.spacing = 6;
  return m;
}

}  // namespace

// "Welcome back" over "Hi, <name>!" on one line, cut with an ellipsis.
class HomeHeader::Greeting : public QWidget {
 public:
  explicit Greeting(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("home_greeting"));
    // The greeting only paints; mouse events go through to the header.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setTexts(QString welcome, QString hi) {
    welcome_ = std::move(welcome);
    hi_ = std::move(hi);
    update();
  }
  const QString& hi() const { return hi_; }
  // Height of the welcome line, a 2 px gap and the "Hi" line, rounded up.
  static int preferredHeight() {
    return static_cast<int>(std::ceil(QFontMetricsF(headerWelcomeFont()).height() + 2 + QFontMetricsF(headerHiFont()).height()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double welcomeHeight = QFontMetricsF(headerWelcomeFont()).height();
    painter.setFont(ui::fontForText(headerWelcomeFont(), welcome_));
    painter.setPen(ui::withOpacity(Qt::white, 0.75));
    ui::drawTextIn(painter, QRectF(0, 0, width(), welcomeHeight), Qt::AlignLeading | Qt::AlignVCenter, welcome_,
                   layoutDirection());
    const QFont hiFont = ui::fontForText(headerHiFont(), hi_);
    // Only the name line is cut with an ellipsis to fit the width.
    const QString shown = QFontMetricsF(hiFont).elidedText(hi_, Qt::ElideRight, width());
    painter.setFont(hiFont);
    painter.setPen(Qt::white);
    ui::drawTextIn(painter, QRectF(0, welcomeHeight + 2, width(), height() - welcomeHeight - 2),
                   Qt::AlignLeading | Qt::AlignVCenter, shown, layoutDirection());
  }

 private:
  QString welcome_;
  QString hi_;
};

HomeHeader::HomeHeader(QWidget* parent)
    : QWidget(parent),
      greeting_(new Greeting(this)),
      gift_(new ReferralGiftButton(true, this)),
      browser_(new HeaderCircleButton(kBrowserGlyph, this)),
      profile_(new HeaderCircleButton(kProfileGlyph, this)) {
  setObjectName(QStringLiteral("home_header"));
  browser_->setObjectName(QStringLiteral("home_browser_button"));
  profile_->setObjectName(QStringLiteral("home_profile_button"));
  // The gift and browser buttons run callbacks the owner sets; an unset callback makes the tap do
  // nothing.
  connect(gift_, &ReferralGiftButton::tapped, this, [this] {
    if (openReferral_) openReferral_();
  });
  connect(browser_, &HeaderCircleButton::tapped, this, [this] {
    if (browserSupported_ && openBrowser_) openBrowser_();
  });
  connect(profile_, &HeaderCircleButton::tapped, this, ui::guarded(this, [this] { openProfileSheet(this); }));
  // Starts dimmed and inactive; this call also runs retranslate for the browser tooltip.
  setBrowserSupported(false);
  retranslate();
}

void HomeHeader::setBrowserSupported(bool supported) {
  browserSupported_ = supported;
  browser_->setIconOpacity(supported ? 1.0 : 0.45);
  browser_->setEnabledTaps(supported);
  retranslate();
}

QString HomeHeader::greeting() const { return greeting_->hi(); }

void HomeHeader::retranslate() {
  const auto texts = l10n(this);
  const std::optional<QString> name = app::AuthService::currentUserDisplayName();
  // Without a display name the greeting uses the localized fallback word.
  greeting_->setTexts(texts->homeWelcomeBack(), texts->homeHiUser(name.value_or(texts->homeThere())));
  gift_->setToolTip(texts->homeReferralRewards());
  browser_->setToolTip(browserSupported_ ? texts->homeBrowser() : texts->homeBrowserUnavailable());
  updateGeometry();
  place();
}

int HomeHeader::heightForWidth(int width) const {
  const HeaderMeasures m = headerMeasuresFor(width);
  const int greeting = Greeting::preferredHeight();
  // Compact height is the padding, the greeting, a 14 px gap and the 44 px button row. Wide height
  // uses the taller of the greeting and the gift without its kPad margins.
  if (width < kHeaderCompactWidth) return 2 * m.padV + greeting + 14 + kHeaderCircle;
  const int gift = gift_->sizeHint().height() - 2 * ReferralGiftButton::kPad;
  return 2 * m.padV + std::max(greeting, gift);
}

QSize HomeHeader::sizeHint() const { return QSize(480, heightForWidth(480)); }

void HomeHeader::place() {
  const HeaderMeasures m = headerMeasuresFor(width());
  const bool compact = isCompact();
  gift_->setShowLabel(!compact);
  const QSize giftHint = gift_->sizeHint();
  const int pad = ReferralGiftButton::kPad;
  const QRect inner = rect().adjusted(m.padH, m.padV, -m.padH, -m.padV);
  // Left-to-right rectangles, mirrored for a right-to-left layout.
  auto put = [this](QWidget* widget, QRect box) { widget->setGeometry(QStyle::visualRect(layoutDirection(), rect(), box)); };
  // The gift's hint includes kPad on each side, so its box starts pad earlier and the part inside
  // the padding lines up at (x, y).
  auto putGift = [&](int x, int y) {
    put(gift_, QRect(x - pad, y - pad, giftHint.width(), giftHint.height()));
  };
  const int greetingHeight = Greeting::preferredHeight();
  if (!compact) {
    const int giftWidth = giftHint.width() - 2 * pad;
    const int actionsWidth = giftWidth + m.spacing + kHeaderCircle + m.spacing + kHeaderCircle;
    // Wide layout: gift, browser and profile packed against the inner right edge, with the
    // greeting filling what is left minus a 16 px gap, never below 0.
    const int actionsLeft = inner.right() + 1 - actionsWidth;
    put(greeting_, QRect(inner.left(), inner.top(), std::max(0, actionsLeft - 16 - inner.left()), greetingHeight));
    putGift(actionsLeft, inner.top());
    put(browser_, QRect(actionsLeft + giftWidth + m.spacing, inner.top(), kHeaderCircle, kHeaderCircle));
    put(profile_, QRect(actionsLeft + giftWidth + 2 * m.spacing + kHeaderCircle, inner.top(), kHeaderCircle, kHeaderCircle));
  } else {
    put(greeting_, QRect(inner.left(), inner.top(), inner.width(), greetingHeight));
    const int row = inner.top() + greetingHeight + 14;
    put(browser_, QRect(inner.left(), row, kHeaderCircle, kHeaderCircle));
    put(profile_, QRect(inner.left() + kHeaderCircle + m.spacing, row, kHeaderCircle, kHeaderCircle));
    putGift(inner.right() + 1 - kHeaderCircle, row);
  }
  // The gift's padded box can overlap its neighbours; raising it keeps it above them.
  gift_->raise();
  // Tab focus follows the on-screen order of each arrangement.
  if (compact) {
    setTabOrder(browser_, profile_);
    setTabOrder(profile_, gift_);
  } else {
    setTabOrder(gift_, browser_);
    setTabOrder(browser_, profile_);
  }
}

void HomeHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void HomeHeader::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) retranslate();
  QWidget::changeEvent(event);
}

HeaderCircleButton::HeaderCircleButton(char32_t glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {
  setFixedSize(kHeaderCircle, kHeaderCircle);
  setCursor(Qt::PointingHandCursor);
  // Keyboard taps take the same path as clicks, with a focus radius of half the circle.
  ui::acceptKeyboardTaps(this, [this] { activate(); }, kHeaderCircle / 2.0);
}

void HeaderCircleButton::setIconOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void HeaderCircleButton::setEnabledTaps(bool enabled) {
  taps_ = enabled;
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A button that does nothing is no stop for Tab either.
  setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
}

void HeaderCircleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  ui::paintBox(painter, box, ui::Corners::all(box.width() / 2), ui::withOpacity(Qt::white, 0.2),
               ui::Border{ui::withOpacity(Qt::white, 0.4), 1.5});
  // Only the glyph is dimmed by opacity_; the circle and its border keep their look.
  ui::paintIcon(painter, QRectF(rect()), glyph_, 22, ui::withOpacity(Qt::white, opacity_));
}

// A press counts only while taps are enabled. activate checks again for keyboard taps.
void HeaderCircleButton::mousePressEvent(QMouseEvent* event) { pressed_ = taps_ && event->button() == Qt::LeftButton; }

void HeaderCircleButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (tap) activate();
}

void HeaderCircleButton::activate() {
  if (taps_) emit tapped();
}

}  // namespace quenvex::screens
