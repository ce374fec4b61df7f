/*
 * Checks the framing round trip and the reader's refusals. Links fed in chunks of 1 byte, 3 bytes
 * and the whole message must come back whole and in order. Links that cannot be framed are left
 * out. Invalid UTF-8 is dropped with a warning. Any line over kMaxLinkBytes, ended or not, makes
 * append fail.
 */
#include "singleinstance/link_framing.h"

#include <gtest/gtest.h>

#include "captured_warnings.h"

namespace quenvex::singleinstance {
namespace {

using notifications::test::CapturedWarnings;

TEST(LinkFraming, LinksSurviveTheRoundTripInOrderWhateverTheChunking) {
  const QStringList links{QStringLiteral("quenvex://a"), QStringLiteral("quenvex://b?x=ü€"),
                          QStringLiteral("https://example.test/c")};
  const QByteArray bytes = encodeLinks(links);
  // Chunks of 1 and 3 bytes split the multi-byte characters across appends, so decoding must wait
  // for the whole line.
  for (qsizetype chunk : {qsizetype{1}, qsizetype{3}, bytes.size()}) {
    SCOPED_TRACE(chunk);
    LinkReader reader;
    QStringList received;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
      ASSERT_TRUE(reader.append(bytes.mid(at, chunk)));
      received += reader.takeLinks();
    }
    EXPECT_EQ(received, links);
  }
}

TEST(LinkFraming, LinksThatCannotBeFramedAreNotSent) {
  const QStringList links{QString(), QStringLiteral("a\nb"), QStringLiteral("c\rd"),
                          QString(kMaxLinkBytes + 1, QLatin1Char('x')), QStringLiteral("kept")};
  EXPECT_EQ(encodeLinks(links), QByteArray("kept\n"));
}

TEST(LinkFraming, InvalidUtf8LineIsDroppedAndLoggedTheRestKept) {
  CapturedWarnings warnings;
  LinkReader reader;
  // An empty line stands between the invalid line and "two\r\n"; takeLinks skips it with no
  // warning.
  ASSERT_TRUE(reader.append(QByteArray("one\n\xff\xfe\xc3\n\ntwo\r\n")));
  EXPECT_EQ(reader.takeLinks(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  EXPECT_TRUE(warnings.contain(QStringLiteral("not valid UTF-8")));
}

TEST(LinkFraming, OverLongLineIsRefusedEndedOrNot) {
  const QByteArray tooLong(kMaxLinkBytes + 1, 'x');
  // An unended long line, a long first line, and a long line after a short one: append refuses
  // each before any link is taken.
  for (const QByteArray& bytes : {tooLong, tooLong + "\nshort\n", QByteArray("short\n") + tooLong + "\n"}) {
    SCOPED_TRACE(bytes.size());
    LinkReader reader;
    EXPECT_FALSE(reader.append(bytes));
  }
  LinkReader atLimit;
  // At the limit, '\n' sits at index 8192, so end - start is 8192. That is not over kMaxLinkBytes,
  // and append accepts the line.
  EXPECT_TRUE(atLimit.append(QByteArray(kMaxLinkBytes, 'x') + "\n"));
  EXPECT_EQ(atLimit.takeLinks().value(0).size(), kMaxLinkBytes);
}

}  // namespace
}  // namespace quenvex::singleinstance
