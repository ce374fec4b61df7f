#pragma once
// The conversation with the user's AI assistant: the stored history, the IRC
// connection to the assistant's channel, the user's messages out and the
// answers in, a typing indicator while waiting, one re-send when no answer
// comes within 90 s, and the connection closed once the page's route is
// popped or the page is gone (a route above it leaves the chat running). No
// reconnection: after a lost connection the user leaves and reopens. When the
// local store cannot be opened, read or written, a line of the chat says so
// in the window's language (what failed: the history, or only keeping it) and
// the chat goes on unsaved (a store that can only be read still shows its
// history); a clear of the record that fails is told in a snack bar above the
// input bar, for as long as the page is open, and nothing is removed. Every
// other text here is a fixed English text.
#include <chrono>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "screens/ai/chat_link.h"
#include "services/ai/chat_message.h"
#include "services/clock.h"

namespace quenvex::app {
class ChatRepository;
}

namespace quenvex::ui {
class Button;
class Text;
class Navigator;
}

namespace quenvex::screens {

class ChatInputBar;
class ChatList;

class ChatPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kAnswerWait{90};
  static constexpr const char* kLogger = "ChatPage";

  // What the page builds its connection and store with (tests replace them).
  struct Dependencies {
    ChatLinkFactory link = createIrcChatLink;
    QString storeDir;  // empty: the application's data folder
  };
  static void setDependencies(Dependencies dependencies);

  explicit ChatPage(QString initialPrompt = {}, QWidget* parent = nullptr);
  ~ChatPage() override;

  // State, as the header and the tests read it.
  const QList<app::ChatMessage>& conversation() const { return conversation_; }
  bool isConnecting() const { return connecting_; }
  bool isConnected() const { return connected_; }
  bool isAwaitingResponse() const { return awaitingResponse_; }
  bool isClosing() const { return closing_; }
  const std::optional<QString>& statusError() const { return statusError_; }
  QString statusText() const;
  QColor statusColor() const;
  ChatInputBar* inputBar() const { return input_; }
  ChatList* list() const { return list_; }
  // The store could not be opened, read or written on this visit.
  bool hasStoreNotice() const { return storeNoticeAt_.has_value(); }

  // Sends the input field's text (the send button and Ctrl+Return).
  void send();
  // The options menu's entry: forgets the channel's stored messages (and
  // then the shown ones).
  void clearChatRecord();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> init();
  QCoro::Task<void> sendText(QString text);
  QCoro::Task<void> resend(int generation);
  QCoro::Task<void> clearHistory();
  // Saves without holding the caller up; a failure is logged and told.
  QCoro::Task<void> storeMessage(app::ChatMessage message);
  // What of the store failed: reading the history, or only keeping messages.
  enum class StoreFailure { Read, Write };
  // The store failed: the notice goes in after the messages shown so far
  // (once a visit); it says the history is unavailable once a read failed.
  void showStoreNotice(StoreFailure failure);
  // The stored record could not be cleared: the user is told, as the
  // messages it holds stay (on screen and on the device).
  void tellClearFailed();
  void onMessage(const app::ChatMessage& message);
  void onConnectionState(bool connected);
  void startAnswerTimer();
  void onAnswerTimeout(int generation);
  void clearAnswerWait();
  void closeChatConnection(const QString& reason);
  void watchRoute();
  void showOptions();
  bool stillOpen() const;
  void render();
  void log(const QString& message) const;

  QList<app::ChatMessage> conversation_;
  QString channel_ = QStringLiteral("#general");
  QString nickname_ = QStringLiteral("vobuuser");
  bool connecting_ = false;
  bool connected_ = false;
  std::optional<QString> statusError_;
  bool awaitingResponse_ = false;
  bool resent_ = false;
  std::optional<QString> pendingPrompt_;
  std::unique_ptr<app::TimerHandle> responseTimer_;
  int awaitGeneration_ = 0;
  bool closing_ = false;
  std::optional<qsizetype> storeNoticeAt_;  // messages of the conversation before the notice
  bool storeUnreadable_ = false;            // the history could not be read on this visit

  std::unique_ptr<ChatLink> link_;
  std::shared_ptr<app::ChatRepository> repository_;
  // The store while it opens: closing the page closes it, which stops a copy
  // of the store being made for it.
  std::shared_ptr<app::ChatRepository> opening_;
  QPointer<ui::Navigator> navigator_;

  ui::Button* back_;
  ui::Button* options_;
  ui::Text* status_;
  ChatList* list_;
  ChatInputBar* input_;
};

}  // namespace quenvex::screens
