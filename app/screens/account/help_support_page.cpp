/*
 * Lets the user write a problem description and a reply address, checks both on their trimmed
 * text, and sends them through app::SupportService in a coroutine. Three state fields drive the
 * page: sending_, sent_ and error_. render() is the one place that turns them into the banners and
 * the send button. retranslate() restyles and relabels the widgets, then calls render(). submit()
 * starts from the send button or from Return in the email field; sending_ guards it against
 * re-entry, and ui::Mounted stops it from touching the page if the page is destroyed while the
 * request is awaited.
 */
#include "screens/account/help_support_page.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/account/multiline_field.h"
#include "screens/account/settings_parts.h"
#include "screens/auth/auth_card_frame.h"
#include "services/auth_service.h"
#include "services/dev_log.h"
#include "services/support_service.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/responsive_center.h"
#include "ui/style.h"
#include "ui/text_field.h"

namespace quenvex::screens {

namespace {

// Tag that ui::detach and devLog attach to anything this page reports.
const QString kHelpLogger = QStringLiteral("HelpSupportPage");
constexpr char32_t kSupportAgentIcon = 983541;
constexpr char32_t kDescriptionIcon = 983823;
constexpr char32_t kAlternateEmailIcon = 62815;
constexpr char32_t kSendIcon = 983367;
constexpr char32_t kCheckCircleIcon = 63028;
// kFailColour also gives the fields their error text and error borders, so the failure banner and
// invalid fields share one colour.
constexpr quint32 kSentColour = 0xFF35A66B;
constexpr quint32 kFailColour = 0xFFFF6B6B;

// Both fields get this same style, so the description box and the email field look alike.
ui::TextFieldStyle supportFieldStyle() {
  const QColor accent = ui::argb(settings::kAccent);
  const QColor error = ui::argb(kFailColour);
  ui::TextFieldStyle style;
  style.text = {.color = ui::argb(settings::kTitle), .size = 15};
  style.label = {.color = ui::argb(0xFF757575), .size = 15};
  style.hint = style.label;
  style.error = {.color = error, .size = 12};
  style.fill = ui::argb(settings::kPanelFill);
  style.prefixIconColor = accent;
  style.padding = QMargins(14, 14, 14, 14);
  style.radius = 16;
  style.enabledBorder = ui::Border{ui::argb(0xFFEEEEEE), 1};
  // MultilineField falls back to `border` when the border for its current state is empty, so it is
  // set to the resting border.
  style.border = style.enabledBorder;
  style.focusedBorder = ui::Border{accent, 1.4};
  style.errorBorder = ui::Border{error, 1};
  style.focusedErrorBorder = ui::Border{error, 1.4};
  return style;
}

// White space in any script, as a person's input method may type it: a
// plain "\s" knows only ASCII (an ideographic space from a Chinese input
// passes it) and QString::trimmed keeps a byte-order mark or a zero-width
// space at either end.
bool isBlank(QChar c) { return c.isSpace() || c == QChar(0xFEFF) || c == QChar(0x200B); }

// Walks inward from both ends with isBlank and keeps the middle untouched. For example, an
// ideographic space plus "hi" plus a zero-width space gives "hi", while "a b" keeps its inner
// space. An all-blank or empty input ends with start == end and gives an empty string.
QString trimBlank(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// The banner's icon tint and its text use the same colour.
settings::BannerLook statusLook(quint32 colour, char32_t icon) {
  return {.colour = ui::argb(colour), .textColour = ui::argb(colour), .icon = icon};
}

}  // namespace

// The children are built first and laid out next. retranslate() runs last because render() touches
// sentEntry_ and errorEntry_, which exist only once the column below is built.
HelpSupportPage::HelpSupportPage(QWidget* parent)
    : QWidget(parent),
      back_(new ui::Button),
      title_(new ui::Text),
      contactTitle_(new ui::Text),
      accountLine_(new ui::Text),
      sentBanner_(new settings::Banner(statusLook(kSentColour, kCheckCircleIcon))),
      errorBanner_(new settings::Banner(statusLook(kFailColour, settings::kErrorIcon))),
      description_(new MultilineField(7, 10)),
      email_(new ui::TextField),
      send_(new ui::Button) {
  setObjectName(QStringLiteral("help_support_page"));
  back_->setObjectName(QStringLiteral("help_support_back"));
  sentBanner_->setObjectName(QStringLiteral("help_support_sent"));
  errorBanner_->setObjectName(QStringLiteral("help_support_error"));
  description_->setObjectName(QStringLiteral("help_support_description"));
  email_->setObjectName(QStringLiteral("help_support_email"));
  send_->setObjectName(QStringLiteral("help_support_send"));
  accountLine_->setObjectName(QStringLiteral("help_support_account_line"));
  // Two lines leave room for a long address in the account line.
  accountLine_->setMaxLines(2);
  back_->setIcon(ui::icon::arrowBack);
  back_->setFocusPolicy(Qt::TabFocus);
  description_->setPrefixIcon(kDescriptionIcon);
  email_->setPrefixIcon(kAlternateEmailIcon);
  // Asks the input method for an email keyboard that does not capitalise the first letter.
  email_->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  send_->setIcon(kSendIcon);

  // App bar: back control and the bold title.
  auto* bar = new QWidget;
  auto* barRow = new QHBoxLayout(bar);
  // 4 at the start and 16 at the end, on the sides of the reading direction.
  barRow->setContentsMargins(0, 4, 0, 4);
  barRow->setSpacing(0);
  barRow->addSpacing(4);
  barRow->addWidget(back_);
  barRow->addSpacing(8);
  // The title takes all the width left between the back control and the end spacing.
  barRow->addWidget(title_, 1, Qt::AlignVCenter);
  barRow->addSpacing(16);

  auto* tile = new ui::DecoratedBox;
  tile->setGradient({ui::argb(settings::kAccent), ui::argb(settings::kAccentEnd)});
  tile->setCorners(ui::Corners::all(16));
  auto* tileLayout = new QVBoxLayout(tile);
  tileLayout->setContentsMargins(12, 12, 12, 12);
  tileLayout->addWidget(new ui::Icon(kSupportAgentIcon, 26, Qt::white));
  // A fixed size keeps the gradient tile to the icon plus its 12-pixel margins, so it does not
  // stretch with the header row.
  tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(0);
  headerRow->addWidget(tile, 0, Qt::AlignVCenter);
  headerRow->addSpacing(14);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(contactTitle_);
  titles->addWidget(accountLine_);
  // The two title lines take the rest of the header's width, beside the tile.
  headerRow->addLayout(titles, 1);

  auto* list = new QWidget;
  // As wide as the cap allows and from the top down, as a list is.
  list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(24, 12, 24, 32);
  column->setSpacing(0);
  column->addWidget(header);
  column->addSpacing(24);
  // render() toggles the wrapping entries, not the banners, so each entry's 16-pixel bottom gap
  // appears and disappears with its banner.
  sentEntry_ = settings::spacedAbove(0, sentBanner_);
  sentEntry_->layout()->setContentsMargins(0, 0, 0, 16);
  errorEntry_ = settings::spacedAbove(0, errorBanner_);
  errorEntry_->layout()->setContentsMargins(0, 0, 0, 16);
  column->addWidget(sentEntry_);
  column->addWidget(errorEntry_);
  column->addWidget(description_);
  column->addSpacing(16);
  column->addWidget(email_);
  column->addSpacing(24);
  column->addWidget(send_);
  // The stretch keeps the form at the top when the column is taller than its content.
  column->addStretch(1);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(bar);
  // The column is capped at the form width and scrolls under the fixed app bar, taking all the
  // height below it.
  page->addWidget(new AuthScrollArea(new ui::ResponsiveCenter(ui::kFormMaxWidth, list)), 1);

  // The page pops only while its own route is the current one, so a late or repeated tap cannot
  // pop some other route.
  connect(back_, &QAbstractButton::clicked, this, [this] {
    ui::Navigator* navigator = ui::Navigator::of(this);
    if (navigator && navigator->isCurrent(navigator->routeOf(this))) navigator->pop();
  });
  // detach starts the coroutine without awaiting it and logs through the page's tag.
  connect(send_, &QAbstractButton::clicked, this, [this] { ui::detach(submit(), kHelpLogger); });
  // Return in the email field sends, just as the button does.
  connect(email_, &ui::TextField::submitted, this, [this] { ui::detach(submit(), kHelpLogger); });
  connect(&ui::Environment::instance(), &ui::Environment::changed, this, &HelpSupportPage::retranslate);
  retranslate();
}

// Length is counted in QString units of the trimmed text. For example, 4000 characters pass and
// 4001 get the too-long message. Text made only of blank characters gets the required message, not
// the length check.
std::optional<QString> HelpSupportPage::descriptionError(const QWidget* context, const QString& text) {
  const QString trimmed = trimBlank(text);
  if (trimmed.isEmpty()) return l10n(context)->helpSupportDescriptionRequired();
  if (trimmed.size() > kDescriptionLimit) return l10n(context)->helpSupportDescriptionTooLong();
  return std::nullopt;
}

// The only format checks are an '@' somewhere, no blank inside and at most 254 units. For example,
// "a@b" passes, "a b@c" fails on the inner space, and "ab.c" fails for lacking '@'.
std::optional<QString> HelpSupportPage::emailError(const QWidget* context, const QString& text) {
  const QString trimmed = trimBlank(text);
  if (trimmed.isEmpty()) return l10n(context)->helpSupportAlternativeEmailRequired();
  if (trimmed.size() > kEmailLimit || !trimmed.contains(QLatin1Char('@')) ||
      std::any_of(trimmed.begin(), trimmed.end(), isBlank)) {
    return l10n(context)->authValidEmail();
  }
  return std::nullopt;
}

// Styles and labels are set again each time, so a change of language or environment reaches every
// widget. render() then refreshes the texts that depend on state.
void HelpSupportPage::retranslate() {
  const auto texts = l10n(this);
  ui::ButtonStyle back;
  back.foreground = ui::argb(settings::kTitle);
  back.iconSize = 24;
  back.padding = QMargins(12, 12, 12, 12);
  back.radius = 24;
  back_->setButtonStyle(back);
  title_->setStyle({.color = ui::argb(settings::kTitle), .size = 20, .weight = 700});
  title_->setText(texts->profileHelpSupport());
  contactTitle_->setStyle({.color = ui::argb(settings::kTitle), .size = 20, .weight = 700});
  contactTitle_->setText(texts->helpSupportContactTitle());
  accountLine_->setStyle({.color = ui::argb(settings::kSubtitle), .size = 13});

  const ui::TextFieldStyle field = supportFieldStyle();
  description_->setFieldStyle(field);
  description_->setLabel(texts->helpSupportDescriptionLabel());
  email_->setFieldStyle(field);
  email_->setLabel(texts->helpSupportAlternativeEmailLabel());

  ui::ButtonStyle button;
  button.fill = ui::argb(settings::kAccent);
  button.foreground = Qt::white;
  // While sending, render() disables the button, which then shows this faded accent fill.
  button.disabledFill = ui::withOpacity(ui::argb(settings::kAccent), 0.55);
  button.disabledForeground = Qt::white;
  button.label = {.size = 15, .weight = 700};
  button.radius = 16;
  button.height = 54;
  button.fullWidth = true;
  send_->setButtonStyle(button);
  render();
}

// Only turns the current state into widget state, so it can run any number of times.
void HelpSupportPage::render() {
  const auto texts = l10n(this);
  // Read at every build: the session may change under an open page.
  const std::optional<QString> email = app::AuthService::currentUserEmail();
  // An empty address is treated like none and gives the generic signed-in line.
  accountLine_->setText(email && !email->isEmpty() ? texts->helpSupportSignedInAs(*email)
                                                   : texts->helpSupportSignedInAccount());
  sentEntry_->setVisible(sent_);
  sentBanner_->setMessage(texts->helpSupportSent());
  errorEntry_->setVisible(error_.has_value());
  // The message is cleared when there is no error, so a hidden banner keeps no stale text.
  errorBanner_->setMessage(error_.value_or(QString()));
  send_->setText(sending_ ? texts->helpSupportSending() : texts->helpSupportSendRequest());
  send_->setLoading(sending_);
  send_->setEnabled(!sending_);
}

// Both validators always run, so both fields show their problems at once. Passing null clears a
// field's earlier error.
bool HelpSupportPage::validate() {
  const std::optional<QString> descriptionProblem = descriptionError(this, description_->text());
  const std::optional<QString> emailProblem = emailError(this, email_->text());
  description_->setErrorText(descriptionProblem);
  email_->setErrorText(emailProblem);
  return !descriptionProblem && !emailProblem;
}

QCoro::Task<void> HelpSupportPage::submit() {
  // The button is disabled while sending, but the email field's Return can still fire, so this
  // check keeps one request at a time.
  if (sending_) co_return;
  // Focus leaves the field being edited before the page changes its state.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  if (!validate()) co_return;
  // The state resets and render() runs before the await, so the spinner and the disabled button
  // show while the request is in flight.
  sending_ = true;
  error_.reset();
  sent_ = false;
  render();
  // The same trimming the validators checked is applied to what is sent.
  const QString description = trimBlank(description_->text());
  const QString email = trimBlank(email_->text());
  std::optional<QString> failure;
  // alive turns false if the page is destroyed while submitRequest is suspended.
  ui::Mounted alive(this);
  try {
    app::SupportService service;
    co_await service.submitRequest(description, email);
  } catch (const app::SupportServiceException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    app::devLog(kHelpLogger, QStringLiteral("[support] send failed: %1").arg(QString::fromUtf8(error.what())));
    failure = l10n(this)->helpSupportSendFailed();
  } catch (...) {
    failure = l10n(this)->helpSupportSendFailed();
  }
  // If the page is gone, nothing of it is touched after the await.
  if (!alive) co_return;
  // sending_ is cleared on both outcomes, so the button comes back whether the send worked or not.
  sending_ = false;
  if (failure) {
    error_ = failure;
  } else {
    // On success the form empties and the sent banner stays until the next submit resets sent_.
    sent_ = true;
    description_->setText(QString());
    email_->setText(QString());
  }
  render();
}

// Fills the whole page white under its children.
void HelpSupportPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
}

void HelpSupportPage::changeEvent(QEvent* event) {
  // A language change runs retranslate() again so every label follows the new language.
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

// l10n(this) is looked up from this widget, so a new parent makes the texts get read again in
// their new place.
bool HelpSupportPage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) retranslate();
  return QWidget::event(event);
}

}  // namespace quenvex::screens
