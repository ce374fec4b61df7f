#pragma once
// What the chat page needs of its IRC connection: connect, send, dispose and
// the two streams. The IRC client stands behind it; tests put another there.
#include <functional>
#include <memory>

#include <QCoroTask>
#include <QObject>

#include "services/ai/chat_message.h"
#include "services/ai/irc_config_service.h"

namespace quenvex::screens {

class ChatLink : public QObject {
  Q_OBJECT
 public:
  virtual QCoro::Task<void> connect() = 0;
  virtual QCoro::Task<void> sendMessage(QString text) = 0;
  // QUIT and close; only the first call does anything.
  virtual QCoro::Task<void> dispose() = 0;

 signals:
  void messages(const quenvex::app::ChatMessage& message);
  void isConnected(bool connected);
};

// Builds the connection for the settings; raises when the AI CA cannot be loaded.
using ChatLinkFactory = std::function<QCoro::Task<std::unique_ptr<ChatLink>>(app::IrcConfig config)>;

// The IRC client of the AI services.
QCoro::Task<std::unique_ptr<ChatLink>> createIrcChatLink(app::IrcConfig config);

}  // namespace quenvex::screens
