#pragma once
// The codes an authenticator app shows for a two-factor secret.
#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QString>
#include <QtEndian>

namespace quenvex::app::test {

// RFC 4648 Base32 (upper or lower case, no padding), as the secrets are given.
inline QByteArray base32Decode(const QString& text) {
  QByteArray out;
  quint64 bits = 0;
  int count = 0;
  for (const QChar c : text) {
    const int value = c.isLetter() ? c.toUpper().unicode() - 'A' : c.unicode() - '2' + 26;
    bits = (bits << 5) | static_cast<quint64>(value);
    count += 5;
    if (count >= 8) {
      out.append(static_cast<char>((bits >> (count - 8)) & 0xff));
      count -= 8;
    }
  }
  return out;
}

// RFC 6238: HMAC-SHA-1 over the 30-second step count, dynamic truncation, 6 digits.
inline QString totpAt(const QByteArray& key, qint64 unixSeconds) {
  QByteArray counter(8, '\0');
  qToBigEndian<quint64>(static_cast<quint64>(unixSeconds / 30), counter.data());
  const QByteArray digest = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
  const int offset = digest.back() & 0x0f;
  const quint32 value = qFromBigEndian<quint32>(digest.constData() + offset) & 0x7fffffff;
  return QStringLiteral("%1").arg(value % 1000000, 6, 10, QLatin1Char('0'));
}

}  // namespace quenvex::app::test
