/*
 * Turns preference keys and typed values into plain text that QSettings' INI format keeps, and
 * turns that text back. encodeKey writes each UTF-8 byte of a key either as itself or as '.' plus
 * two upper-case hex digits. decodeKey reverses that, and accepts the result only when encoding it
 * again gives the same stored text. encodeValue puts a type tag and a colon before the value's
 * text. decodeValue splits at the first colon and passes the rest to a decoder for that type, so
 * text it cannot parse gives nullopt rather than a value of the wrong type.
 */
#include "prefs/ini_entry_codec.h"

#include <array>
#include <charconv>

#include <QJsonArray>
#include <QJsonDocument>

namespace quenvex::prefs::ini {
namespace {

// keptInKey never keeps '.', so every '.' in a stored key starts an escape, and a key's own '.' is
// written as ".2E".
constexpr char kEscape = '.';

// Only these ASCII bytes are copied as they are. Any byte with the high bit set fails every range
// here, whether char is signed or not, so every byte of a multi-byte UTF-8 character is escaped.
bool keptInKey(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The value of a hexadecimal digit, or -1.
int hexValue(QChar c) {
  // Lower-case a-f gives -1, because encodeKey writes only upper-case digits after toUpper.
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Merges the lambdas in encodeValue into one visitor, with one operator() for each variant
// alternative.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

// Compact JSON keeps commas, quotes, empty texts and line breaks inside items; for example {"a,b",
// ""} becomes ["a,b",""].
QString encodeList(const QStringList& list) {
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

std::optional<PreferenceValue> decodeBool(const QString& text) {
  // Only the exact words encodeValue writes are accepted; "yes", "1" or "True" give nullopt.
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

std::optional<PreferenceValue> decodeInt(const QString& text) {
  bool ok = false;
  // A value out of range or trailing text such as "12x" leaves ok false.
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// The shortest text that reads back as the same double, sign of zero and
// infinities included, in no locale.
QString encodeDouble(double value) {
  std::array<char, 32> text{};
  // Without a format argument, to_chars writes the shortest text that reads back to the same
  // double: 0.1 becomes "0.1", -0.0 becomes "-0" and infinity becomes "inf". Any such text fits
  // well within 32 characters; -2.2250738585072014e-308 is 24.
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return QString::fromLatin1(text.data(), end - text.data());
}

std::optional<PreferenceValue> decodeDouble(const QString& text) {
  const QByteArray latin1 = text.toLatin1();
  double value = 0;
  // from_chars reads "inf" and "-0" back as written and ignores the locale. The whole text must be
  // used, so "twelve" or "1.5x" gives nullopt.
  const auto [end, error] = std::from_chars(latin1.data(), latin1.data() + latin1.size(), value);
  if (error != std::errc() || end != latin1.data() + latin1.size()) return std::nullopt;
  return value;
}

std::optional<PreferenceValue> decodeList(const QString& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QStringList list;
  for (const QJsonValue& item : document.array()) {
    // Every element must be a JSON string. "[1,2]" parses as an array but is refused at the first
    // number, and an unclosed "[" already fails at 98.
    if (!item.isString()) return std::nullopt;
    list.append(item.toString());
  }
  return list;
}

}  // namespace

// Example: "a:b" keeps 'a', writes ':' (byte 3A) as ".3A" and keeps 'b', giving "a.3Ab". "ü" is
// the two UTF-8 bytes C3 BC, so it is written ".C3.BC".
QString encodeKey(const QString& key) {
  QString stored;
  for (const char byte : key.toUtf8()) {
    if (keptInKey(byte)) {
      stored.append(QLatin1Char(byte));
    } else {
      stored.append(QLatin1Char(kEscape));
      stored.append(
          QStringLiteral("%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper());
    }
  }
  return stored;
}

std::optional<QString> decodeKey(const QString& stored) {
  QByteArray utf8;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    const QChar c = stored.at(i);
    if (c == QLatin1Char(kEscape)) {
      // This is true when fewer than two characters follow the '.', as in a trailing ".3".
      if (i + 2 >= stored.size()) return std::nullopt;
      const int high = hexValue(stored.at(i + 1));
      const int low = hexValue(stored.at(i + 2));
      if (high < 0 || low < 0) return std::nullopt;
      // Each escape gives one raw byte. A multi-byte character is rebuilt by fromUtf8 after the
      // loop.
      utf8.append(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c.unicode() < 0x80 && keptInKey(static_cast<char>(c.unicode()))) {
      utf8.append(static_cast<char>(c.unicode()));
    } else {
      return std::nullopt;
    }
  }
  const QString key = QString::fromUtf8(utf8);
  // Only a key that encodes back to the same text is one of ours (this also
  // turns away bytes that are not UTF-8).
  if (encodeKey(key) != stored) return std::nullopt;
  return key;
}

QString encodeValue(const PreferenceValue& value) {
  return std::visit(Overloaded{
                        [](bool v) {
                          // A QString is stored after "string:" as it is. Text that itself reads
                          // "int:5" stays a string, because decodeValue splits only at the first
                          // colon.
                          return QStringLiteral("bool:") +
                                 (v ? QStringLiteral("true") : QStringLiteral("false"));
                        },
                        [](qint64 v) { return QStringLiteral("int:") + QString::number(v); },
                        [](double v) { return QStringLiteral("double:") + encodeDouble(v); },
                        [](const QString& v) { return QStringLiteral("string:") + v; },
                        [](const QStringList& v) { return QStringLiteral("list:") + encodeList(v); },
                    },
                    value);
}

std::optional<PreferenceValue> decodeValue(const QVariant& stored) {
  // A missing key gives an invalid QVariant, which fails here. So does any non-string type that
  // QSettings might build from raw file text.
  if (stored.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
  const QString text = stored.toString();
  // Only the first colon counts: "string:a:b" gives the type "string" and the text "a:b".
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon < 0) return std::nullopt;
  const QStringView type = QStringView(text).left(colon);
  const QString rest = text.mid(colon + 1);
  if (type == u"bool") return decodeBool(rest);
  if (type == u"int") return decodeInt(rest);
  if (type == u"double") return decodeDouble(rest);
  if (type == u"string") return rest;
  if (type == u"list") return decodeList(rest);
  return std::nullopt;
}

}  // namespace quenvex::prefs::ini
