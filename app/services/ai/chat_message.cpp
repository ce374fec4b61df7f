/*
 * Turns chat lines into the store's variant rows and back, formats their clock label, and groups
 * consecutive lines. fromMap checks each column's variant type and throws std::invalid_argument on
 * a mismatch instead of converting it. Coalescing walks the list once and merges each line into
 * the last line kept when canMerge allows.
 */
#include "services/ai/chat_message.h"

#include <stdexcept>

namespace quenvex::app {
namespace {

constexpr qint64 kCoalesceWindowMs = 120'000;

QString textColumn(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QString::fromLatin1(key));
  // A strict check: a numeric id throws instead of becoming text.
  if (value.typeId() != QMetaType::QString) throw std::invalid_argument(std::string("chat column is not text: ") + key);
  return value.toString();
}

qint64 integerColumn(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QString::fromLatin1(key));
  // Any of the four integer types is read; a double or a string throws.
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    default:
      throw std::invalid_argument(std::string("chat column is not an integer: ") + key);
  }
}

bool canMerge(const ChatMessage& g, const ChatMessage& m) {
  return !g.isMe && !m.isMe && g.sender == m.sender && g.channel == m.channel &&
         std::abs(g.timestamp.msecsTo(m.timestamp)) <= kCoalesceWindowMs;
}

}  // namespace

QVariantMap ChatMessage::toMap() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("channel"), channel},
          {QStringLiteral("sender"), sender},
          {QStringLiteral("text"), text},
          {QStringLiteral("timestamp"), timestamp.toMSecsSinceEpoch()},
          {QStringLiteral("is_me"), isMe ? 1 : 0}};
}

ChatMessage ChatMessage::fromMap(const QVariantMap& map) {
  ChatMessage message;
  message.id = textColumn(map, "id");
  message.sender = textColumn(map, "sender");
  message.text = textColumn(map, "text");
  message.channel = textColumn(map, "channel");
  // The column holds milliseconds since the epoch; the line is shown in local time.
  message.timestamp = QDateTime::fromMSecsSinceEpoch(integerColumn(map, "timestamp")).toLocalTime();
  // Any value but 1 reads as not the user's own line.
  message.isMe = integerColumn(map, "is_me") == 1;
  return message;
}

QString ChatMessage::timeLabel() const {
  const QTime time = timestamp.time();
  // Hour 0 gives "12 AM", 12 gives "12 PM" and 13 gives "1 PM".
  const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(hour)
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(time.hour() >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QList<ChatMessage> coalesceAdjacentChatMessages(const QList<ChatMessage>& messages) {
  if (messages.size() < 2) return messages;
  QList<ChatMessage> result;
  for (const ChatMessage& m : messages) {
    if (!result.isEmpty() && canMerge(result.last(), m)) {
      ChatMessage& g = result.last();
      g.timestamp = m.timestamp;
      // The texts are joined with no separator between them.
      g.text += m.text;
    } else {
      result.append(m);
    }
  }
  return result;
}

}  // namespace quenvex::app
