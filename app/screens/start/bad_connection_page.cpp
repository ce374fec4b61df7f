/*
 * Shows the bad-connection screen: a circled offline icon, a title, a message and a retry button,
 * centred to the form width on the dark background. The button runs retry(), which sets retrying_,
 * awaits the owner's RetryAction and logs any exception it throws; render() turns retrying_ into
 * the button's enabled and loading state. The texts come from the message table in retranslate(),
 * called at construction, on LanguageChange and on each environment change.
 */
#include "screens/start/bad_connection_page.h"

#include <exception>

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/dark_look.h"
#include "services/dev_log.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/painters.h"
#include "ui/responsive_center.h"
#include "ui/style.h"
#include "ui/tap_guard.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr const char* kBadConnectionLogger = "BadConnectionPage";
constexpr quint32 kCircleFill = 0xFF1A2236;

}  // namespace

BadConnectionPage::BadConnectionPage(RetryAction onRetry, QWidget* parent)
    : QWidget(parent), onRetry_(std::move(onRetry)) {
  setObjectName(QStringLiteral("bad_connection_page"));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 0, 32, 0);
  column->setSpacing(0);

  auto* circle = new ui::DecoratedBox;
  circle->setObjectName(QStringLiteral("bad_connection_icon"));
  circle->setCircle(true);
  circle->setFill(ui::argb(kCircleFill));
  circle->setBorder(ui::Border{ui::withOpacity(Qt::white, 0.08), 1});
  circle->setFixedSize(96, 96);
  auto* circleLayout = new QVBoxLayout(circle);
  circleLayout->setContentsMargins(0, 0, 0, 0);
  circleLayout->addWidget(new ui::Icon(ui::icon::wifiOffRounded, 44, ui::argb(dark_look::muted)), 0, Qt::AlignCenter);
  column->addWidget(circle, 0, Qt::AlignHCenter);
  column->addSpacing(28);

  // Both texts start empty; retranslate() at the end of the constructor fills them.
  title_ = new ui::Text(QString(), ui::TextStyle{.color = Qt::white, .size = 22, .weight = 600});
  title_->setObjectName(QStringLiteral("bad_connection_title"));
  title_->setAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  column->addSpacing(12);

  message_ = new ui::Text(QString(), ui::TextStyle{.color = ui::argb(dark_look::muted), .size = 15, .lineHeight = 1.4});
  message_->setObjectName(QStringLiteral("bad_connection_message"));
  message_->setAlignment(Qt::AlignHCenter);
  column->addWidget(message_);
  column->addSpacing(32);

  button_ = new ui::Button;
  button_->setObjectName(QStringLiteral("bad_connection_retry"));
  button_->setButtonStyle(ui::ButtonStyle{
      .fill = ui::argb(dark_look::accent),
      .foreground = Qt::white,
      .disabledFill = ui::withOpacity(ui::argb(dark_look::accent), 0.6),
      .disabledForeground = QColor(Qt::white),
      .label = ui::TextStyle{.size = 16, .weight = 500},
      .radius = dark_look::stadium,
      .padding = QMargins(32, 14, 32, 14),
      .spinnerSize = 18,
      .spinnerStroke = 2,
  });
  button_->setIcon(ui::icon::refresh);
  connect(button_, &QAbstractButton::clicked, this,
          ui::guarded(this, [this] { ui::detach(retry(), QString::fromLatin1(kBadConnectionLogger)); }));
  column->addWidget(button_, 0, Qt::AlignHCenter);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new ui::ResponsiveCenter(ui::kFormMaxWidth, content));

  // retranslate() fills the texts, then render() sets the button's first enabled and loading state
  // from retrying_, which is false at this point.
  retranslate();
  render();
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &BadConnectionPage::retranslate);
}

QCoro::Task<void> BadConnectionPage::retry() {
  // A retry already running returns at once, so a second tap cannot run the action twice.
  if (retrying_) co_return;
  retrying_ = true;
  // The button is disabled and shows its spinner before the action starts.
  render();
  // A copy: the owner may drop this page (and its action) while it runs.
  RetryAction action = onRetry_;
  ui::Mounted alive(this);
  try {
    co_await action();
  } catch (const std::exception& error) {
    app::devLog(kBadConnectionLogger, QStringLiteral("[retry] failed: ") + QString::fromUtf8(error.what()), app::LogLevel::Error);
  } catch (...) {
    app::devLog(kBadConnectionLogger, QStringLiteral("[retry] failed: unknown error"), app::LogLevel::Error);
  }
  // If the page was destroyed during the action, retrying_ and the button are no longer touched.
  if (!alive) co_return;
  // Reset whether the action finished or threw, so the user can try again after a failure.
  retrying_ = false;
  render();
}

void BadConnectionPage::render() {
  button_->setEnabled(!retrying_);
  button_->setLoading(retrying_);
}

void BadConnectionPage::retranslate() {
  const auto texts = l10n(this);
  title_->setText(texts->badConnectionTitle());
  message_->setText(texts->badConnectionMessage());
  button_->setText(texts->retry());
  // New texts can wrap to different heights, so the layout is asked to measure again.
  updateGeometry();
  update();
}

void BadConnectionPage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void BadConnectionPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The page paints its own dark background behind the centred column.
  painter.fillRect(rect(), ui::argb(dark_look::background));
}

}  // namespace quenvex::screens
