/*
 * Builds the chat screen and runs its session: the constructor lays out the header, message list
 * and input bar, then starts init, which opens the local store, fetches the IRC configuration,
 * loads the channel's history and connects the link. Messages reach conversation_ from sendText
 * and from the link's signals, and every change goes through render, which regroups the
 * conversation for the list. Coroutines check a Mounted guard and closing_ after each await,
 * because the page may close or be destroyed meanwhile. closeChatConnection sets closing_ once and
 * hands the link and the store to a detached task that disposes of them.
 */
#include "screens/ai/chat_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "screens/ai/chat_bubbles.h"
#include "screens/ai/chat_input_bar.h"
#include "screens/ai/chat_list.h"
#include "services/ai/chat_repository.h"
#include "services/ai/irc_config_service.h"
#include "l10n/l10n.h"
#include "services/app_state.h"
#include "services/dev_log.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/mounted.h"
#include "ui/navigator.h"
#include "ui/painters.h"
#include "ui/responsive_center.h"
#include "ui/snack_bars.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace {

constexpr char32_t kChatBackIcon = 0xF570;
constexpr char32_t kChatOptionsIcon = 0xF8D9;
constexpr char32_t kChatDeleteIcon = 0xF696;

// Usable after the page is gone (a save finishing late).
void logChat(const QString& message, app::LogLevel level = app::LogLevel::Info) {
  app::devLog(QString::fromLatin1(ChatPage::kLogger), message, level);
}

// The store's failure with its cause: the driver's text names the statement's
// kind and the error, never a value of the row.
void logStoreFailure(const char* what, const std::exception& error) {
  logChat(QStringLiteral("[chat] %1: %2").arg(QString::fromLatin1(what), QString::fromUtf8(error.what())), app::LogLevel::Error);
}

// One instance for the whole process, default-built on first use; setDependencies overwrites it
// and each init copies it when it runs, so a change reaches only pages whose init has not started.
ChatPage::Dependencies& chatDependencies() {
  static ChatPage::Dependencies dependencies;
  return dependencies;
}

// A fixed 40x40 button whose radius of 20 is half its size, which makes it a circle; the key
// becomes its object name.
ui::Button* chatRoundButton(char32_t icon, double iconSize, const char* key) {
  auto* button = new ui::Button;
  button->setObjectName(QString::fromLatin1(key));
  ui::ButtonStyle style;
  style.fill = ui::withOpacity(Qt::white, 0.12);
  style.border = ui::Border{ui::withOpacity(Qt::white, 0.18), 1};
  style.radius = 20;
  style.iconSize = iconSize;
  style.height = 40;
  button->setButtonStyle(style);
  button->setIcon(icon);
  button->setFixedSize(40, 40);
  return button;
}

// The header's avatar: a gradient circle with the assistant icon.
class ChatHeaderAvatar : public QWidget {
 public:
  ChatHeaderAvatar() { setFixedSize(42, 42); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::gradientBrush({ui::argb(0xFF9B8FF8), ui::argb(0xFF6B63C8)}, rect()));
    painter.drawEllipse(QRectF(rect()));
    ui::paintIcon(painter, rect(), kAssistantIcon, 20, QColor(Qt::white));
  }
};

// The options menu: one entry, "Clear chat record".
class ChatOptionsMenu : public QWidget {
 public:
  // A top-level popup that deletes itself when closed; its height is one 48-pixel entry plus 8
  // pixels above and below.
  explicit ChatOptionsMenu(std::function<void()> onClear) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), onClear_(std::move(onClear)) {
    setObjectName(QStringLiteral("chat_options_menu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(220, 48 + 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::Corners::all(12), ui::argb(0xFF302A57),
                 ui::Border{ui::withOpacity(Qt::white, 0.12), 1});
    // Right to left, the icon sits 16 pixels in from the right edge and the label fills the space
    // to its left; left to right, the icon is 16 from the left edge.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF entry(0, 8, width(), 48);
    const QRectF icon(rtl ? width() - 16 - 18 : 16, entry.center().y() - 9, 18, 18);
    ui::paintIcon(painter, icon, kChatDeleteIcon, 18, ui::argb(0xFFFFB4A8));
    painter.setPen(Qt::white);
    painter.setFont(ui::textFont(14));
    // Left to right with a width of 220, the icon ends at 34, so the label starts at 44 (a
    // 10-pixel gap) and is 220-34-22=164 wide, ending 12 pixels from the edge.
    const QRectF label = rtl ? QRectF(12, entry.top(), icon.left() - 10 - 12, 48) : QRectF(icon.right() + 10, entry.top(), width() - icon.right() - 22, 48);
    ui::drawTextIn(painter, label, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), QStringLiteral("Clear chat record"),
                   Qt::LeftToRight);
  }
  // A release inside the entry's band clears; a release anywhere else only closes the menu.
  void mouseReleaseEvent(QMouseEvent* event) override { choose(QRectF(0, 8, width(), 48).contains(event->position())); }
  // The menu holds the keyboard while open: its one entry is the focused one,
  // so Return, Enter or Space take it and Escape leaves.
  void keyPressEvent(QKeyEvent* event) override {
    if (ui::isActivationKey(event->key())) {
      choose(true);
    } else if (event->key() == Qt::Key_Escape) {
      choose(false);
    } else {
      QWidget::keyPressEvent(event);
    }
  }

 private:
  void choose(bool clear) {
    const std::function<void()> onClear = onClear_;  // close() may delete this menu
    close();
    if (clear && onClear) onClear();
  }

  std::function<void()> onClear_;
};

}  // namespace

// An empty factory falls back to the IRC one, so a caller may set only storeDir.
void ChatPage::setDependencies(Dependencies dependencies) {
  if (!dependencies.link) dependencies.link = createIrcChatLink;
  chatDependencies() = std::move(dependencies);
}

ChatPage::ChatPage(QString initialPrompt, QWidget* parent)
    : QWidget(parent),
      back_(chatRoundButton(kChatBackIcon, 16, "chat_back_button")),
      options_(chatRoundButton(kChatOptionsIcon, 20, "chat_options_button")),
      status_(new ui::Text),
      list_(new ChatList),
      input_(new ChatInputBar) {
  setObjectName(QStringLiteral("chat_page"));
  options_->setToolTip(QStringLiteral("Chat options"));

  auto* title = new ui::Text(QStringLiteral("AI Assistant"), {.color = Qt::white, .size = 16, .weight = 600});
  title->setObjectName(QStringLiteral("chat_title"));
  status_->setObjectName(QStringLiteral("chat_status"));
  auto* titles = new QVBoxLayout;
  titles->setContentsMargins(0, 0, 0, 0);
  titles->setSpacing(1);
  titles->addStretch(1);
  titles->addWidget(title);
  titles->addWidget(status_);
  titles->addStretch(1);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 12, 16, 12);
  header->setSpacing(12);
  header->addWidget(back_);
  header->addWidget(new ChatHeaderAvatar);
  header->addLayout(titles, 1);
  header->addWidget(options_);

  auto* column = new QWidget;
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(header);
  layout->addWidget(list_, 1);
  layout->addWidget(input_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new ui::ResponsiveCenter(ui::kChatMaxWidth, column));

  // Pops only when the navigator reports this page as current, so a click while another route is
  // on top does nothing.
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (auto* navigator = ui::Navigator::of(this); navigator && navigator->isCurrent(this)) navigator->pop();
  });
  connect(options_, &QAbstractButton::clicked, this, &ChatPage::showOptions);
  connect(input_, &ChatInputBar::sendRequested, this, &ChatPage::send);
  ui::SnackBars::keepClear(input_);
  // The keys go to the field from the start: the first message typed is not lost.
  ui::afterFirstFrame(this, [this] { input_->field()->setFocus(Qt::OtherFocusReason); });

  // Start: the prompt goes into the field, with the cursor at its end; nothing is sent.
  if (!initialPrompt.isEmpty()) input_->setText(initialPrompt);
  // The first render shows the Disconnected status before init changes any state; init then runs
  // detached from the constructor.
  render();
  ui::detach(init(), QString::fromLatin1(kLogger));
}

// Closing here too covers a page destroyed without its route being popped; closeChatConnection
// returns at once when it already ran.
ChatPage::~ChatPage() {
  closeChatConnection(QStringLiteral("page disposed"));
  log(QStringLiteral("[chat] dispose"));
}

void ChatPage::log(const QString& message) const { app::devLog(QString::fromLatin1(kLogger), message); }

bool ChatPage::stillOpen() const { return !closing_; }

// Connected wins over connecting; with neither, including after any error, the status reads
// Disconnected.
QString ChatPage::statusText() const {
  if (connected_) return QStringLiteral("Connected");
  if (connecting_) return QStringLiteral("Connecting...");
  return QStringLiteral("Disconnected");
}

// Same order as statusText, except that a status error while connecting gives the third colour
// rather than the second.
QColor ChatPage::statusColor() const {
  if (connected_) return ui::argb(0xFF7EE8A2);
  if (!statusError_ && connecting_) return ui::argb(0xFF9090B0);
  return ui::argb(0xFFFFB4A8);
}

void ChatPage::render() {
  status_->setStyle({.color = statusColor(), .size = 12});
  status_->setText(statusText());
  status_->setReadingDirection(Qt::LeftToRight);
  // The typing indicator shows while connecting as well as while an answer is awaited.
  const bool typing = connecting_ || awaitingResponse_;
  if (!storeNoticeAt_) {
    list_->setItems(app::coalesceAdjacentChatMessages(conversation_), typing);
    return;
  }
  // Messages are grouped on either side of the notice, never across it.
  const qsizetype at = std::min(*storeNoticeAt_, conversation_.size());
  QList<app::ChatMessage> groups = app::coalesceAdjacentChatMessages(conversation_.first(at));
  // ChatNotice is given the number of groups before it, not of messages, because coalescing may
  // merge several messages into one group.
  const qsizetype before = groups.size();
  groups.append(app::coalesceAdjacentChatMessages(conversation_.sliced(at)));
  const auto texts = l10n(this);
  const QString notice = storeUnreadable_ ? texts->aiChatHistoryUnavailable() : texts->aiChatHistoryNotSaved();
  list_->setItems(groups, typing, ChatNotice{notice, before});
}

void ChatPage::showStoreNotice(StoreFailure failure) {
  // A failure only ever makes the notice worse: once unreadable it stays unreadable, and a repeat
  // of the same kind returns without rendering. A Write then a Read re-renders once more with the
  // unavailable text; a Write after a Read changes nothing.
  const bool unreadable = storeUnreadable_ || failure == StoreFailure::Read;
  if (storeNoticeAt_ && unreadable == storeUnreadable_) return;
  storeUnreadable_ = unreadable;
  if (!storeNoticeAt_) storeNoticeAt_ = conversation_.size();
  render();
  list_->scrollToBottom();
}

void ChatPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only the notice's text follows the window's language, so only a page showing a notice
  // re-renders on a language change.
  if (event->type() == QEvent::LanguageChange && storeNoticeAt_) render();
}

void ChatPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::gradientBrush({ui::argb(0xFF2A2250), ui::argb(0xFF1E1A3C), {0, 0}, {0, 1}}, rect()));
}

void ChatPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchRoute();
}

void ChatPage::watchRoute() {
  auto* navigator = ui::Navigator::of(this);
  // Runs on every show but re-attaches only under a different navigator, dropping the old
  // connection first so just one stackChanged handler is active.
  if (!navigator || navigator == navigator_) return;
  if (navigator_) disconnect(navigator_, nullptr, this, nullptr);
  navigator_ = navigator;
  // Only the page's own route leaving closes the connection: covered by
  // another route (a notification's renew page) the chat goes on, and the
  // answers that come meanwhile are shown and kept.
  connect(navigator, &ui::Navigator::stackChanged, this, [this] {
    if (closing_ || !navigator_) return;
    if (!navigator_->contains(this)) closeChatConnection(QStringLiteral("route popped"));
  });
}

QCoro::Task<void> ChatPage::init() {
  ui::Mounted alive(this);
  // True only while the page exists and no close has begun; checked after each await.
  const auto open = [&] { return alive && stillOpen(); };
  log(QStringLiteral("[chat] init start"));
  const Dependencies dependencies = chatDependencies();
  auto repository = std::make_shared<app::ChatRepository>(dependencies.storeDir);
  // Held in opening_ while it opens, so a close in the meantime can take and close it.
  opening_ = repository;
  bool storeOpened = false;
  try {
    co_await repository->init();
    storeOpened = true;
  } catch (const std::exception& error) {
    // Without the store the page still chats; the user is told nothing is
    // kept. (A page closed meanwhile closed the store itself.)
    if (open()) logStoreFailure("repository failed", error);
  }
  // A page closed or destroyed meanwhile gets no further setup; the store is closed through the
  // local reference, which outlives the page.
  if (!open()) {
    co_await repository->close();
    co_return;
  }
  opening_.reset();
  // Three outcomes: a read-only store still gives its history but saves nothing, and its notice
  // waits until that history is shown; an opened store is used fully; a store that failed to open
  // brings the unavailable notice at once.
  const bool storeReadOnly = storeOpened && repository->isReadOnly();
  if (storeReadOnly) {
    logChat(QStringLiteral("[chat] repository read-only: %1").arg(repository->writeFailure()), app::LogLevel::Error);
  } else if (storeOpened) {
    log(QStringLiteral("[chat] repository ready"));
  } else {
    showStoreNotice(StoreFailure::Read);
  }
  // Only an opened store becomes repository_; otherwise storeMessage and clearHistory find none.
  if (storeOpened) repository_ = repository;
  log(QStringLiteral("[chat] fetching IRC config"));
  app::IrcConfig config;
  try {
    // A missing auth token is sent as an empty string.
    config = co_await app::IrcConfigService().fetchConfig(app::AppState::instance().authToken.value_or(QString()));
  } catch (const app::AiStatusException& error) {
    log(QStringLiteral("[chat] AI backend not ready: %1").arg(error.status()));
    if (!alive) co_return;
    // connecting_ was never set, so the status reads Disconnected in the failure colour, with the
    // cause kept in statusError_.
    statusError_ = QStringLiteral("AI backend ") + error.status();
    render();
    co_return;
  } catch (const std::exception& error) {
    app::devLog(QString::fromLatin1(kLogger), QStringLiteral("[chat] IRC config fetch failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    if (!alive) co_return;
    statusError_ = QStringLiteral("Config fetch failed");
    render();
    co_return;
  }
  log(QStringLiteral("[chat] IRC config ready host=%1 port=%2 channel=%3 nick=%4")
          .arg(config.host)
          .arg(config.port)
          .arg(config.channel, config.nickname));
  if (!open()) co_return;
  channel_ = config.channel;
  nickname_ = config.nickname;
  QList<app::ChatMessage> history;
  if (storeOpened) {
    bool loaded = false;
    try {
      history = co_await repository->loadHistory(channel_);
      loaded = true;
    } catch (const std::exception& error) {
      logStoreFailure("history failed", error);
    }
    if (!open()) co_return;
    if (loaded) {
      log(QStringLiteral("[chat] loaded history count=%1 channel=%2").arg(history.size()).arg(channel_));
    } else {
      showStoreNotice(StoreFailure::Read);
    }
  }
  if (!open()) co_return;
  // History goes in before the connecting state is rendered, so it shows together with the typing
  // indicator.
  conversation_.append(history);
  connecting_ = true;
  statusError_.reset();
  render();
  list_->scrollToBottom();
  if (storeReadOnly) showStoreNotice(StoreFailure::Write);  // after the history it could read
  log(QStringLiteral("[chat] creating IRC service"));

  std::unique_ptr<ChatLink> link;
  try {
    // Any failure to create the link is shown to the user as a certificate failure.
    link = co_await dependencies.link(config);
  } catch (const std::exception& error) {
    app::devLog(QString::fromLatin1(kLogger), QStringLiteral("[chat] IRC service create failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    if (!alive) co_return;
    connecting_ = false;
    statusError_ = QStringLiteral("Certificate load failed");
    render();
    co_return;
  }
  // The link exists but the page closed while it was made: closeChatConnection never saw it, so it
  // is disposed and deleted here.
  if (!open()) {
    ui::detach(link->dispose(), QString::fromLatin1(kLogger));
    link.release()->deleteLater();
    co_return;
  }
  // From here link_ owns the link, so a close during connect takes and disposes it; current is
  // only a raw pointer for this call.
  link_ = std::move(link);
  ChatLink* current = link_.get();
  try {
    co_await current->connect();
  } catch (const std::exception& error) {
    app::devLog(QString::fromLatin1(kLogger), QStringLiteral("[chat] IRC connect failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    if (!alive) co_return;
    connecting_ = false;
    connected_ = false;
    statusError_ = QStringLiteral("IRC connect failed");
    render();
    co_return;
  }
  if (!open()) co_return;  // the close took the client and disposes it
  connecting_ = false;
  connected_ = true;
  statusError_.reset();
  log(QStringLiteral("[chat] IRC connected"));
  render();
  // Signals are connected only after a successful connect, so no message or state change is
  // handled before the status reads Connected.
  connect(current, &ChatLink::messages, this, &ChatPage::onMessage);
  connect(current, &ChatLink::isConnected, this, &ChatPage::onConnectionState);
}

void ChatPage::onMessage(const app::ChatMessage& message) {
  if (closing_) return;
  log(QStringLiteral("[chat] message received sender=%1 channel=%2 isMe=%3")
          .arg(message.sender, message.channel, message.isMe ? QStringLiteral("true") : QStringLiteral("false")));
  // Any incoming message ends the wait for an answer. It is shown first and saved detached, so a
  // slow or failing store does not delay the list.
  conversation_.append(message);
  clearAnswerWait();
  render();
  ui::detach(storeMessage(message), QString::fromLatin1(kLogger));
  list_->scrollToBottom();
}

void ChatPage::onConnectionState(bool connected) {
  // Logged before the closing_ check, so state reports after a close still appear in the log.
  log(QStringLiteral("[chat] IRC connected stream=%1").arg(connected ? QStringLiteral("true") : QStringLiteral("false")));
  if (closing_) return;
  connecting_ = false;
  connected_ = connected;
  if (connected) {
    statusError_.reset();
  } else {
    // A lost connection also ends any wait for an answer; nothing reconnects.
    clearAnswerWait();
    statusError_ = QStringLiteral("IRC disconnected");
  }
  render();
}

void ChatPage::send() {
  // The trimmed text is what is sent; blank input, a closing page or no live link sends nothing
  // and leaves the field as it is.
  const QString text = input_->text().trimmed();
  if (text.isEmpty() || closing_ || !link_ || !connected_) return;
  ui::detach(sendText(text), QString::fromLatin1(kLogger));
}

QCoro::Task<void> ChatPage::sendText(QString text) {
  ui::Mounted alive(this);
  log(QStringLiteral("[chat] send message length=%1 channel=%2 connected=%3")
          .arg(text.size())
          .arg(channel_, connected_ ? QStringLiteral("true") : QStringLiteral("false")));
  const QDateTime now = app::Clock::current().now().toLocalTime();
  app::ChatMessage message{QStringLiteral("%1_me").arg(now.toMSecsSinceEpoch()), channel_, nickname_, text, now, true};
  conversation_.append(message);
  // A new wait bumps awaitGeneration_, so a timer or re-send left from an earlier message finds a
  // different generation and does nothing.
  responseTimer_.reset();
  ++awaitGeneration_;
  pendingPrompt_ = text;
  resent_ = false;
  awaitingResponse_ = true;
  input_->clear();
  render();
  list_->scrollToBottom();
  ChatLink* link = link_.get();
  // The send waits for the save first; afterwards link_ must still be the same object, since a
  // close meanwhile moved it into disposal.
  co_await storeMessage(message);
  if (!alive || closing_ || link_.get() != link) co_return;
  try {
    co_await link->sendMessage(text);
  } catch (const std::exception& error) {
    app::devLog(QString::fromLatin1(kLogger), QStringLiteral("[chat] send failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    // A failed send ends the wait so the typing indicator goes; the message stays in the list.
    if (alive) {
      clearAnswerWait();
      render();
    }
    co_return;
  }
  if (!alive || closing_) co_return;
  // The timer starts only once the send completed, so the 90 s count from the message leaving, not
  // from the click.
  startAnswerTimer();
}

void ChatPage::startAnswerTimer() {
  // Resetting the old handle first leaves at most one timer; the QPointer and the captured
  // generation make a call for a destroyed page or an older wait do nothing.
  responseTimer_.reset();
  const int generation = awaitGeneration_;
  QPointer<ChatPage> self(this);
  responseTimer_ = app::Clock::current().startTimer(kAnswerWait, [self, generation] {
    if (self) self->onAnswerTimeout(generation);
  });
}

void ChatPage::onAnswerTimeout(int generation) {
  // One retry per prompt: the first timeout re-sends and restarts the timer, the second gives up.
  // Sent at 0 s with no answer, it is re-sent at 90 s and the wait ends about 90 s after that
  // re-send completes.
  if (closing_ || generation != awaitGeneration_ || !awaitingResponse_) return;
  // Without a prompt, a link or a connection no re-send can happen, so the wait just ends.
  if (!pendingPrompt_ || !link_ || !connected_) {
    clearAnswerWait();
    render();
    return;
  }
  if (resent_) {
    log(QStringLiteral("[chat] response timed out after retry generation=%1").arg(generation));
    clearAnswerWait();
    render();
    return;
  }
  resent_ = true;
  log(QStringLiteral("[chat] response timed out; retrying generation=%1").arg(generation));
  ui::detach(resend(generation), QString::fromLatin1(kLogger));
}

QCoro::Task<void> ChatPage::resend(int generation) {
  ui::Mounted alive(this);
  ChatLink* link = link_.get();
  try {
    co_await link->sendMessage(*pendingPrompt_);
  } catch (const std::exception& error) {
    app::devLog(QString::fromLatin1(kLogger), QStringLiteral("[chat] retry send failed: %1").arg(QString::fromUtf8(error.what())),
                app::LogLevel::Error);
    if (alive) {
      clearAnswerWait();
      render();
    }
    co_return;
  }
  // The wait restarts only if it is still the same one; an answer or a newer message during the
  // re-send leaves it alone.
  if (!alive || closing_ || generation != awaitGeneration_ || !awaitingResponse_) co_return;
  startAnswerTimer();
}

// Every part of a wait is reset together; resent_ going false lets the next prompt be retried
// once.
void ChatPage::clearAnswerWait() {
  responseTimer_.reset();
  pendingPrompt_.reset();
  resent_ = false;
  awaitingResponse_ = false;
}

void ChatPage::showOptions() {
  QPointer<ChatPage> self(this);
  // The menu holds the page only through a QPointer, as it may outlive the page.
  auto* menu = new ChatOptionsMenu([self] {
    if (self) self->clearChatRecord();
  });
  menu->setLayoutDirection(layoutDirection());
  // The popup is placed in screen coordinates 44 pixels below the button's top, its right edge on
  // the button's right edge left to right and its left edge on the button's left edge right to
  // left.
  const QPoint below = options_->mapToGlobal(QPoint(0, 44));
  const int x = layoutDirection() == Qt::RightToLeft ? below.x() : below.x() + options_->width() - menu->width();
  menu->move(x, below.y());
  menu->show();
}

void ChatPage::clearChatRecord() { ui::detach(clearHistory(), QString::fromLatin1(kLogger)); }

QCoro::Task<void> ChatPage::storeMessage(app::ChatMessage message) {
  // The local shared pointer keeps the store alive through the save even if a close moves
  // repository_ away.
  auto repository = repository_;
  if (!repository) co_return;  // not opened on this visit: the notice says so
  ui::Mounted alive(this);
  try {
    co_await repository->saveMessage(std::move(message));
  } catch (const std::exception& error) {
    logStoreFailure("save failed", error);
    // The write notice is shown only while the page is still open.
    if (alive && !closing_) showStoreNotice(StoreFailure::Write);
  }
}

QCoro::Task<void> ChatPage::clearHistory() {
  ui::Mounted alive(this);
  log(QStringLiteral("[chat] clear history channel=%1").arg(channel_));
  auto repository = repository_;
  if (!repository) {
    // The record on the device was not reached: the clear is not done.
    logChat(QStringLiteral("[chat] clear failed: the store is not open"), app::LogLevel::Error);
    tellClearFailed();
    co_return;
  }
  try {
    co_await repository->clearHistory(channel_);
  } catch (const std::exception& error) {
    // The stored messages stay, so the shown ones do too.
    logStoreFailure("clear failed", error);
    if (alive && !closing_) tellClearFailed();
    co_return;
  }
  // The shown messages go only after the store confirmed the clear.
  if (!alive || closing_) co_return;
  // A notice that stays after a clear moves to the top, ahead of any later message.
  if (storeNoticeAt_) storeNoticeAt_ = 0;
  conversation_.clear();
  clearAnswerWait();
  render();
}

void ChatPage::tellClearFailed() {
  // The write notice also appears, so the chat states that it is not being kept; the snack bar
  // shows only when one is found for the page.
  showStoreNotice(StoreFailure::Write);
  if (auto* snackBars = ui::SnackBars::of(this)) snackBars->showFor(this, {l10n(this)->aiChatClearFailed()});
}

void ChatPage::closeChatConnection(const QString& reason) {
  // Runs once; closing_ makes every later handler and coroutine step return.
  if (closing_) return;
  closing_ = true;
  log(QStringLiteral("[chat] closing connection reason=%1").arg(reason));
  // Moving link_ and the store out at once means no later check of link_ or repository_ finds
  // them.
  std::unique_ptr<ChatLink> link = std::move(link_);
  responseTimer_.reset();
  // Whichever store exists is closed: the open one, or the one still opening.
  std::shared_ptr<app::ChatRepository> repository =
      repository_ ? std::move(repository_) : std::move(opening_);
  // Disconnecting stops late signals from reaching onMessage and onConnectionState; the coroutine
  // takes both objects by value so it owns them even after the page is destroyed.
  if (link) disconnect(link.get(), nullptr, this, nullptr);
  ui::detach(
      [](std::unique_ptr<ChatLink> link, std::shared_ptr<app::ChatRepository> repository) -> QCoro::Task<void> {
        if (link) {
          co_await link->dispose();
          link.release()->deleteLater();  // a send still finishing may hold it a moment longer
        }
        if (repository) co_await repository->close();
      }(std::move(link), std::move(repository)),
      QString::fromLatin1(kLogger));
}

}  // namespace quenvex::screens
