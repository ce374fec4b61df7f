#include "services/ai/irc_framing.h"

#include <algorithm>
#include <atomic>

#include <QByteArray>

#include "services/ai/irc_errors.h"
#include "services/clock.h"

namespace quenvex::app {
namespace irc_framing {

int utf8Length(const QString& text) { return static_cast<int>(text.toUtf8().size()); }

int relayPrefixBytes(const QString& ownMask) { return utf8Length(ownMask) + 2; }

QString base36(quint64 value) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString out;
  do {
    out.prepend(QLatin1Char(kDigits[value % 36]));
    value /= 36;
  } while (value != 0);
  return out;
}

QString nextMessageId() {
  static std::atomic<quint64> last{0};
  const qint64 millis = Clock::current().now().toMSecsSinceEpoch();
  const quint64 clockMicros = static_cast<quint64>(std::max<qint64>(0, millis)) * 1000;
  quint64 previous = last.load();
  quint64 next = 0;
  do {
    next = clockMicros > previous ? clockMicros : previous + 1;
  } while (!last.compare_exchange_weak(previous, next));
  return base36(next);
}

}  // namespace irc_framing

namespace {

using namespace irc_framing;

int privmsgHeadBytes(const QString& channel) {
  return utf8Length(QStringLiteral("PRIVMSG ") + channel + QStringLiteral(" :"));
}

int codePointUtf8Bytes(char32_t codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

// Greedy cut of one non-empty line; a code point is never split. Each piece
// is copied once, whole: a line can be megabytes long.
void cutLine(const QString& line, int budget, QStringList& out) {
  qsizetype start = 0;
  int currentBytes = 0;
  for (qsizetype i = 0; i < line.size();) {
    const qsizetype width = (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) ? 2 : 1;
    const char32_t codePoint = width == 2 ? QChar::surrogateToUcs4(line.at(i), line.at(i + 1)) : line.at(i).unicode();
    // A lone surrogate becomes U+FFFD in UTF-8: three bytes.
    const int bytes = QChar::isSurrogate(codePoint) ? 3 : codePointUtf8Bytes(codePoint);
    if (currentBytes + bytes > budget && i > start) {
      out.append(line.mid(start, i - start));
      start = i;
      currentBytes = 0;
    }
    currentBytes += bytes;
    i += width;
  }
  if (start < line.size()) out.append(line.mid(start));
}

std::optional<qint64> parseDecimal(QStringView digits) {
  if (digits.isEmpty() || digits.size() > 18) return std::nullopt;
  qint64 value = 0;
  for (QChar c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

// CR and LF end an IRC line and a NUL ends the server's reading of the
// connection: such a text only travels inside the fragments' Base64.
bool cannotGoPlain(const QString& text) {
  return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(u'\0'));
}

QString padded(qint64 value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

}  // namespace

QStringList splitPrivmsgForChannel(const QString& text, const QString& channel, int relayPrefixBytes) {
  const int budget = kLineBudget - relayPrefixBytes - privmsgHeadBytes(channel);
  if (budget < 4) throw IrcStateError(QString::fromLatin1(kChannelTooLong));
  QString normalised = text;
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalised.replace(u'\r', u'\n');
  QStringList payloads;
  for (const QString& line : normalised.split(u'\n')) {
    if (line.isEmpty()) {
      payloads.append(QStringLiteral(" "));
    } else {
      cutLine(line, budget, payloads);
    }
  }
  return payloads;
}

QStringList privmsgPayloadsForChannel(const QString& text, const QString& channel, const QString& id,
                                      int relayPrefixBytes) {
  const QStringList plain = splitPrivmsgForChannel(text, channel, relayPrefixBytes);
  if (plain.size() == 1 && !cannotGoPlain(text)) return plain;

  const QString base64 = QString::fromLatin1(text.toUtf8().toBase64());
  const QString header = QChar(kMarker) + QLatin1String(kTag) + id + QStringLiteral(":00000000:00000000:");
  const int budget = kLineBudget - relayPrefixBytes - privmsgHeadBytes(channel) - utf8Length(header);
  if (budget < 16) throw IrcStateError(QString::fromLatin1(kChannelTooLong));

  const qint64 total = (base64.size() + budget - 1) / budget;
  const int width = std::max<int>(8, static_cast<int>(QString::number(total).size()));
  QStringList payloads;
  payloads.reserve(total);
  for (qint64 i = 0; i < total; ++i) {
    payloads.append(QChar(kMarker) + QLatin1String(kTag) + id + u':' + padded(i, width) + u':' + padded(total, width) +
                    u':' + base64.mid(i * budget, budget));
  }
  return payloads;
}

QStringList privmsgPayloadsForChannel(const QString& text, const QString& channel, int relayPrefixBytes) {
  return privmsgPayloadsForChannel(text, channel, nextMessageId(), relayPrefixBytes);
}

std::optional<IncomingFragment> IncomingFragment::tryParse(const QString& text) {
  const QString head = QChar(kMarker) + QLatin1String(kTag);
  if (!text.startsWith(head)) return std::nullopt;
  const QStringView body = QStringView(text).mid(head.size());
  const qsizetype first = body.indexOf(u':');
  if (first < 1) return std::nullopt;
  const qsizetype second = body.indexOf(u':', first + 1);
  if (second < first + 2) return std::nullopt;
  const qsizetype third = body.indexOf(u':', second + 1);
  if (third < second + 2) return std::nullopt;
  const auto index = parseDecimal(body.mid(first + 1, second - first - 1));
  const auto total = parseDecimal(body.mid(second + 1, third - second - 1));
  if (!index || !total || *total < 1 || *index >= *total) return std::nullopt;
  return IncomingFragment{body.left(first).toString(), *index, *total, body.mid(third + 1).toString()};
}

}  // namespace quenvex::app
