#pragma once
// One chat line of the AI assistant, and the rule that groups consecutive
// lines of the assistant into one displayed message.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace quenvex::app {

struct ChatMessage {
  QString id;
  QString channel;
  QString sender;
  QString text;
  QDateTime timestamp;  // local time, millisecond precision
  bool isMe = false;

  // The six columns of the store: "id", "channel", "sender", "text",
  // "timestamp" (milliseconds since the epoch), "is_me" (1 or 0).
  QVariantMap toMap() const;
  // std::invalid_argument when a column has the wrong type.
  static ChatMessage fromMap(const QVariantMap& map);

  // "h:mm AM" / "h:mm PM", the same in every language.
  QString timeLabel() const;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// Lines of one sender (not the user) in one channel at most two minutes
// apart become one message with the newest time and the texts joined.
QList<ChatMessage> coalesceAdjacentChatMessages(const QList<ChatMessage>& messages);

}  // namespace quenvex::app

Q_DECLARE_METATYPE(quenvex::app::ChatMessage)
