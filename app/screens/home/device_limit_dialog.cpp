/*
 * Builds a modal card that explains the account's device limit and offers two tiles and a close
 * button. The first tile signs this device out and starts over at the auth page; the second only
 * explains and has no action. showDeviceLimitDialog hands a new dialog to ui::showDialog and
 * awaits that. A single busy_ flag, raised when the new-account flow starts, drives render(): it
 * swaps the chevron for a spinner, disables the close button and stops taps on the new-account
 * tile. createNewAccount clears the stored token through AuthService, resets the token held in
 * AppState, then pushes AuthPage and removes the other routes.
 */
#include "screens/home/device_limit_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/auth/auth_page.h"
#include "screens/home/home_look.h"
#include "services/app_state.h"
#include "services/auth_service.h"
#include "services/http_client.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/painters.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr char32_t kDevicesGlyph = 0xF6A7;
constexpr char32_t kNewAccountGlyph = 0xF0067;
constexpr char32_t kFreeSlotGlyph = 0xF859;
constexpr char32_t kChevronGlyph = 0xF63B;

// A grey rounded tile: glyph, title over body, and an optional trailing
// widget; a tap runs `onTap` when there is one (the whole tile reacts).
class DeviceLimitOption : public QWidget {
 public:
  // The trailing widget sits top-aligned after an 8 px gap. A tile with no onTap_ gets no pointing
  // cursor and no keyboard activation; the 14 passed with the keyboard hook matches the corner
  // radius painted in paintEvent.
  DeviceLimitOption(char32_t glyph, const QString& title, const QString& body, std::function<void()> onTap,
                    QWidget* trailing) : onTap_(std::move(onTap)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(0);
    row->addWidget(new ui::Icon(glyph, 20, ui::argb(home_look::accent)), 0, Qt::AlignTop);
    row->addSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleText = new ui::Text(title, ui::TextStyle{.color = ui::argb(home_look::title), .size = 14, .weight = 600});
    auto* bodyText = new ui::Text(body, ui::TextStyle{.color = ui::argb(0xFF757575), .size = 12.5, .lineHeight = 1.35});
    column->addWidget(titleText);
    column->addWidget(bodyText);
    row->addLayout(column, 1);
    if (trailing) {
      row->addSpacing(8);
      row->addWidget(trailing, 0, Qt::AlignTop);
    }
    if (onTap_) {
      setCursor(Qt::PointingHandCursor);
      ui::acceptKeyboardTaps(this, [this] { activate(); }, 14);
    }
  }
  // Focus is switched only for a tile that has an action, so a tile without one never gains focus
  // here.
  void setTapsEnabled(bool enabled) {
    tapsEnabled_ = enabled;
    if (onTap_) setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintBox(painter, QRectF(rect()), ui::Corners::all(14), ui::argb(0xFFFAFAFA));
  }
  // Only a left-button press arms a tap. Releasing outside the tile cancels it, and pressed_ is
  // cleared either way.
  void mousePressEvent(QMouseEvent* event) override { pressed_ = event->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (tap) activate();
  }

 private:
  // Mouse and keyboard taps both end here, so tapsEnabled_ blocks both while the dialog is busy.
  void activate() {
    if (onTap_ && tapsEnabled_) onTap_();
  }

  std::function<void()> onTap_;
  bool tapsEnabled_ = true;
  bool pressed_ = false;
};

}  // namespace

// Completes when ui::showDialog's task completes for this dialog.
QCoro::Task<void> showDeviceLimitDialog(QWidget* context) { co_await ui::showDialog(context, new DeviceLimitDialog(context)); }

// The close button, chevron and spinner are created before the layout because render() toggles
// them later.
DeviceLimitDialog::DeviceLimitDialog(QWidget* context)
    :
      close_(new ui::Button),
      chevron_(new ui::Icon(kChevronGlyph, 24, ui::argb(home_look::accent))),
      spinner_(new ui::Spinner(18, 2, ui::argb(home_look::accent))) {
  setObjectName(QStringLiteral("device_limit_dialog"));
  // Texts are looked up through `context`, since the dialog is not yet in any widget tree.
  const auto texts = l10n(context);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 12);
  column->setSpacing(0);

  auto* title = new QHBoxLayout;
  title->setSpacing(12);
  auto* badge = new ui::DecoratedBox;
  badge->setFill(ui::withOpacity(ui::argb(home_look::accent), 0.12));
  badge->setCorners(ui::Corners::all(12));
  auto* badgeLayout = new QVBoxLayout(badge);
  badgeLayout->setContentsMargins(8, 8, 8, 8);
  badgeLayout->addWidget(new ui::Icon(kDevicesGlyph, 22, ui::argb(home_look::accent)));
  title->addWidget(badge);
  auto* titleText = new ui::Text(texts->deviceLimitTitle(), ui::TextStyle{.color = ui::argb(home_look::title), .size = 18, .weight = 700});
  titleText->setObjectName(QStringLiteral("device_limit_title"));
  title->addWidget(titleText, 1);
  column->addLayout(title);
  column->addSpacing(12);

  column->addWidget(new ui::Text(texts->deviceLimitBody(), ui::TextStyle{.color = ui::argb(0xFF616161), .size = 14, .lineHeight = 1.4}));
  column->addSpacing(16);
  // The chevron and the spinner share one trailing row; render() keeps exactly one of them
  // visible.
  auto* trailing = new QWidget;
  auto* trailingLayout = new QHBoxLayout(trailing);
  trailingLayout->setContentsMargins(0, 0, 0, 0);
  trailingLayout->addWidget(chevron_);
  trailingLayout->addWidget(spinner_);
  auto* newAccount = new DeviceLimitOption(kNewAccountGlyph, texts->deviceLimitNewAccountTitle(), texts->deviceLimitNewAccountBody(),
                                           [this] { ui::detach(createNewAccount(), QStringLiteral("DeviceLimitDialog")); }, trailing);
  newAccount->setObjectName(QStringLiteral("device_limit_new_account"));
  column->addWidget(newAccount);
  column->addSpacing(10);
  // An empty action and no trailing widget give a tile that shows text only and never reacts.
  auto* freeSlot = new DeviceLimitOption(kFreeSlotGlyph, texts->deviceLimitFreeSlotTitle(), texts->deviceLimitFreeSlotBody(), {}, nullptr);
  freeSlot->setObjectName(QStringLiteral("device_limit_free_slot"));
  column->addWidget(freeSlot);
  column->addSpacing(8 + 12);

  close_->setObjectName(QStringLiteral("device_limit_close"));
  close_->setText(texts->close());
  close_->setButtonStyle(ui::ButtonStyle{.foreground = ui::argb(home_look::accent),
                                         .disabledForeground = ui::withOpacity(ui::argb(home_look::accent), 0.38),
                                         .label = ui::TextStyle{.size = 14, .weight = 600},
                                         .radius = 8,
                                         .padding = QMargins(12, 8, 12, 8)});
  // Besides being disabled while busy, the handler itself refuses to close during the new-account
  // flow.
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (!busy_) ui::closeOverlay(this);
  });
  column->addWidget(close_, 0, Qt::AlignRight);
  // Applies the starting state (busy_ false): chevron shown, spinner hidden, close and tile
  // active.
  render();
}

// The width is fixed at 420. When the layout wraps text, the height is asked for that width, so
// the wrapped body gets its full height.
QSize DeviceLimitDialog::sizeHint() const {
  const int width = 420;
  return QSize(width, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->sizeHint().height());
}

void DeviceLimitDialog::render() {
  chevron_->setVisible(!busy_);
  spinner_->setVisible(busy_);
  close_->setEnabled(!busy_);
  // Finds the tile by the object name set in the constructor. The static_cast relies on that name
  // belonging only to that DeviceLimitOption.
  if (auto* option = findChild<QWidget*>(QStringLiteral("device_limit_new_account"))) {
    static_cast<DeviceLimitOption*>(option)->setTapsEnabled(!busy_);
  }
}

// Guards against a second start, for example a key tap and a click in quick succession.
QCoro::Task<void> DeviceLimitDialog::createNewAccount() {
  if (busy_) co_return;
  busy_ = true;
  render();
  // The navigator can be destroyed during the await; QPointer then reads null and the check below
  // stops the flow.
  QPointer<ui::Navigator> navigator = ui::Navigator::of(this);
  app::AuthService auth(app::HTTPClient::shared());
  co_await auth.clearToken();
  // The in-memory token is dropped only after the stored one has been cleared.
  app::AppState::instance().authToken.reset();
  if (!navigator) co_return;
  // The navigation is detached, so this coroutine ends without waiting for the auth page to finish
  // appearing.
  ui::detach(navigator->pushAndRemoveAll(new AuthPage), QStringLiteral("DeviceLimitDialog"));
}

// Paints the white card with 20 px corners behind the contents.
void DeviceLimitDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ui::paintBox(painter, QRectF(rect()), ui::Corners::all(20), Qt::white);
}

}  // namespace quenvex::screens
