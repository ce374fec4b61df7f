/*
 * Runs real local sockets in a temporary folder. The fixture's primary_ records every link its
 * handler receives. A second SingleInstance on the same path plays the later start, and spinUntil
 * turns the event loop until the primary has read what was sent. The cases cover handover in
 * order, no primary, a socket file left by a crash, and clients sending garbage that must not stop
 * the primary.
 */
#include "singleinstance/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include "captured_warnings.h"
#include "qt_test_support.h"
#include "singleinstance/link_framing.h"

namespace quenvex::singleinstance {
namespace {

using notifications::test::CapturedWarnings;

// Spins the event loop until `done`; a guard against a hang, not a timing.
bool spinUntil(const std::function<bool()>& done) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    // Ten seconds bounds a hang; processEvents waits at most 10 ms a turn.
    if (guard.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Leaves a socket file nobody listens on, as a crashed primary would.
bool leaveStaleSocket(const QString& path) {
  // The socket is bound, which creates the file, and then closed without listen. The file stays,
  // but nobody accepts connections on it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // The handler is set before any tryBecomePrimary, so no link arrives while it is empty.
    primary_.setLinkHandler([this](const QString& link) { received_.append(link); });
  }

  QString name() const { return folder_.filePath(QStringLiteral("instance")); }

  QTemporaryDir folder_;
  // folder_ is declared before primary_, so it is built first and its path exists when primary_
  // takes it.
  SingleInstance primary_{folder_.filePath(QStringLiteral("instance"))};
  QStringList received_;
};

TEST_F(SingleInstanceTest, LaterStartHandsItsLinksToThePrimaryInOrder) {
  ASSERT_TRUE(primary_.tryBecomePrimary());
  SingleInstance secondary(name());
  // The probe finds the primary listening, so the secondary never listens itself.
  EXPECT_FALSE(secondary.tryBecomePrimary());
  EXPECT_FALSE(secondary.isPrimary());

  const QStringList first{QStringLiteral("quenvex://one"), QStringLiteral("quenvex://two?ü")};
  const QStringList second{QStringLiteral("quenvex://three")};
  ASSERT_TRUE(secondary.sendToPrimary(first));
  ASSERT_TRUE(spinUntil([&] { return received_.size() == 2; }));
  // The second send starts only after both earlier links have arrived, so the order across two
  // connections is fixed.
  ASSERT_TRUE(secondary.sendToPrimary(second));
  ASSERT_TRUE(spinUntil([&] { return received_.size() == 3; }));
  EXPECT_EQ(received_, first + second);
  EXPECT_TRUE(primary_.isPrimary());
}

TEST_F(SingleInstanceTest, NothingToHandOverToWithoutAPrimary) {
  SingleInstance lonely(name());
  EXPECT_FALSE(lonely.sendToPrimary({QStringLiteral("quenvex://one")}));
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedPrimaryIsReplaced) {
  ASSERT_TRUE(leaveStaleSocket(name()));
  ASSERT_TRUE(QFileInfo::exists(name()));
  // Connecting to the stale file fails, so tryBecomePrimary removes it and listens in its place.
  ASSERT_TRUE(primary_.tryBecomePrimary());
  SingleInstance secondary(name());
  ASSERT_TRUE(secondary.sendToPrimary({QStringLiteral("quenvex://after-crash")}));
  ASSERT_TRUE(spinUntil([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_.value(0), QStringLiteral("quenvex://after-crash"));
}

TEST_F(SingleInstanceTest, GarbageFromAClientIsDroppedAndThePrimaryServesOn) {
  CapturedWarnings warnings;
  ASSERT_TRUE(primary_.tryBecomePrimary());
  // The three clients send one line of invalid UTF-8, an over-long line with no break, and an
  // over-long line followed by a valid link. The primary drops that last connection before the
  // valid link is ever taken, so it is never delivered.
  const QByteArray cases[] = {QByteArray("\xff\xfe\xfd\n"), QByteArray(kMaxLinkBytes * 4, 'x'),
                              QByteArray(kMaxLinkBytes + 1, 'y') + "\nquenvex://hidden\n"};
  for (const QByteArray& garbage : cases) {
    SCOPED_TRACE(garbage.size());
    QLocalSocket client;
    client.connectToServer(name());
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write(garbage);
    // The primary either reads it all or drops the connection.
    while (client.bytesToWrite() > 0 && client.state() == QLocalSocket::ConnectedState) {
      // The loop ends when everything is written or when the primary has aborted the connection.
      client.waitForBytesWritten(100);
      QCoreApplication::processEvents();
    }
    client.disconnectFromServer();
    // Draining lets the primary handle the disconnect and any queued reads before the next case.
    engine::test::drainEvents();
  }
  SingleInstance secondary(name());
  ASSERT_TRUE(secondary.sendToPrimary({QStringLiteral("quenvex://good")}));
  ASSERT_TRUE(spinUntil([&] { return !received_.isEmpty(); }));
  // This drain gives any late link, such as the hidden one, a chance to arrive before received_ is
  // compared.
  engine::test::drainEvents();
  EXPECT_EQ(received_, QStringList{QStringLiteral("quenvex://good")});
  EXPECT_TRUE(warnings.contain(QStringLiteral("not valid UTF-8")));
  // The warning formats kMaxLinkBytes, so this text matches only while the limit is 8192.
  EXPECT_TRUE(warnings.contain(QStringLiteral("over 8192 bytes")));
}

TEST(SingleInstanceName, IsPerUser) {
  // The expected name is built from getuid the same way defaultName builds it.
  EXPECT_EQ(SingleInstance::defaultName(), QStringLiteral("quenvex-%1").arg(::getuid()));
}

}  // namespace
}  // namespace quenvex::singleinstance
