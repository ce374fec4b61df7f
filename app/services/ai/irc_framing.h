#pragma once
// How a chat text travels in PRIVMSG lines to one channel: a short one-line
// text as it is, anything else as numbered Base64 fragments behind the marker
// U+001D and "qvfrag1:". These are the pure parts; the receive state lives in
// FramingReceiver.
#include <optional>

#include <QString>
#include <QStringList>

namespace quenvex::app {

namespace irc_framing {

// The 512-byte IRC line less its CR LF, for "PRIVMSG <channel> :" plus payload.
inline constexpr int kLineBudget = 510;
// Room kept for the prefix (":" nick "!" user "@" host " ") the server puts in
// front of each relayed line while our own mask is not yet known.
inline constexpr int kUnknownRelayPrefixBytes = 100;
inline constexpr char16_t kMarker = 0x1D;
inline constexpr const char* kTag = "qvfrag1:";
// A plain line of this many UTF-8 bytes or more may be continued by the next.
inline constexpr int kLongPlainLineBytes = 400;
inline constexpr const char* kChannelTooLong = "IRC channel name is too long to send messages";

int utf8Length(const QString& text);

// ":" + mask + " ": what the server adds in front of a line it relays.
int relayPrefixBytes(const QString& ownMask);

// The message id: microseconds since the epoch in base 36, lowercase.
QString base36(quint64 value);

// The id of the next message this process sends: the clock in microseconds,
// or one past the last id when the clock has not moved beyond it, so two
// messages never share an id (their fragments would mix at the peer).
QString nextMessageId();

}  // namespace irc_framing

// The plain split: each line break ends a payload, an empty line is " ", a
// longer line is cut by code points to the budget. `relayPrefixBytes` is
// taken from the budget (0: the whole 510 bytes). IrcStateError when the
// channel leaves under 4 bytes.
QStringList splitPrivmsgForChannel(const QString& text, const QString& channel, int relayPrefixBytes = 0);

// The payloads a message is sent as: one plain line, or fragments with `id`.
// A text a plain line cannot carry (a line break or a NUL) goes as fragments.
QStringList privmsgPayloadsForChannel(const QString& text, const QString& channel, const QString& id,
                                      int relayPrefixBytes = 0);
// The same with the next message id.
QStringList privmsgPayloadsForChannel(const QString& text, const QString& channel, int relayPrefixBytes = 0);

struct IncomingFragment {
  QString id;
  qint64 index = 0;
  qint64 total = 0;
  QString piece;

  // Nullopt unless the text is a well-formed fragment.
  static std::optional<IncomingFragment> tryParse(const QString& text);
};

}  // namespace quenvex::app
