// Direct HTTPS against the testbed's nginx (the API origin fixture, whose
// certificate comes from the test CA) and against local listeners that
// misbehave on purpose: endless or oversized bodies, a redirect, silence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoroTcpServer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include "qt_test_support.h"
#include "services/clock.h"
#include "services/direct_https.h"
#include "testing/build_path.h"
#include "testing/test_run.h"

namespace quenvex::app {
namespace {

using engine::test::drainEvents;
using engine::test::runTask;
using namespace std::chrono_literals;

// How long a request may take in real time before its test fails: a guard
// against a hang that a loaded machine's TLS handshakes and 4 MiB bodies
// stay well within (the requests' own limits run on the manual clock).
constexpr std::chrono::milliseconds kGuard = 60s;

// Returns the absolute path of a file in the test PKI directory under the build tree.
QString pki(const QString& name) {
  return QString::fromStdString(quenvex_test::build_path(QUENVEX_TEST_PKI_DIR)) + u'/' + name;
}

// Returns empty bytes when the file cannot be opened, so a missing port file or key gives empty
// input rather than an exception.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The port comes from a file the testbed writes; an empty or unreadable file parses to port 0.
QUrl nginx(const QString& path) {
  const int port =
      readAll(QString::fromStdString(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_NGINX_PORT_FILE)))).trimmed().toInt();
  return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path));
}

// An answer or the failure's text.
struct Outcome {
  std::optional<HttpsAnswer> answer;
  QString error;
};

// Turns a DirectHttpsException into an Outcome so that tests can compare its message; any other
// exception still propagates.
QCoro::Task<Outcome> attempt(QCoro::Task<HttpsAnswer> request) {
  try {
    HttpsAnswer answer = co_await std::move(request);
    co_return Outcome{std::move(answer), {}};
  } catch (const DirectHttpsException& e) {
    co_return Outcome{std::nullopt, e.message()};
  }
}

// A TLS origin on loopback with the test PKI's origin certificate: every
// request gets `response` written as it is, and the connection stays open.
class LocalTlsOrigin final : public QTcpServer {
 public:
  // VerifyNone on the server side means clients are not asked for a certificate. listen picks a
  // free loopback port, which url reads back.
  explicit LocalTlsOrigin(QByteArray response) : response_(std::move(response)) {
    config_ = QSslConfiguration::defaultConfiguration();
    config_.setLocalCertificate(QSslCertificate(readAll(pki("origin.pem")), QSsl::Pem));
    config_.setPrivateKey(QSslKey(readAll(pki("origin.key")), QSsl::Ec, QSsl::Pem));
    config_.setPeerVerifyMode(QSslSocket::VerifyNone);
    listen(QHostAddress::LocalHost);
  }

  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
  }
  int requests() const { return requests_; }

 protected:
  // The socket is a child of the server, so every connection stays open until the origin is
  // destroyed.
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(config_);
    socket->setSocketDescriptor(descriptor);
    // Shared across readyRead calls so that partial headers left over from one read are joined
    // with the next.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, received] {
      *received += socket->readAll();
      // Each complete header block counts as one request and gets the whole response. Request
      // bodies are not consumed; only GET requests reach this origin here.
      while (received->contains("\r\n\r\n")) {
        received->remove(0, received->indexOf("\r\n\r\n") + 4);
        ++requests_;
        socket->write(response_);
      }
    });
    socket->startServerEncryption();
  }

 private:
  QByteArray response_;
  QSslConfiguration config_;
  int requests_ = 0;
};

// head("200 OK", 5) gives the status line, the content type, "Content-Length: 5" and the blank
// line. Without a length the body has no announced end, and the open connection gives none either.
QByteArray head(const QByteArray& statusLine, std::optional<qint64> contentLength) {
  QByteArray text = "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/octet-stream\r\n";
  if (contentLength) text += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
  return text + "\r\n";
}

class DirectHttpsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The manual clock drives the requests' 10 s limits, so time passes only when a test advances
    // it.
    Clock::install(&clock);
    ASSERT_TRUE(QFile::exists(pki("ca.pem"))) << "the test PKI fixture has not run";
  }
  void TearDown() override {
    Clock::install(nullptr);
    drainEvents();
  }

  // Each GET has a 10 s limit on the application clock and a 60 s real-time guard.
  static Outcome get(const std::shared_ptr<DirectHttps>& https, const QUrl& url) {
    return runTask(attempt(https->get(url, 10s)), kGuard);
  }

  ManualClock clock;
  // Trusts the test CA file, which issued nginx's certificate.
  std::shared_ptr<DirectHttps> trusting = DirectHttps::create(pki("ca.pem"));
};

// Non-2xx statuses are answers, not failures, and a 204 has an empty body.
TEST_F(DirectHttpsTest, EveryStatusIsAnAnswerWithItsBody) {
  struct Case {
    const char* path;
    int status;
    QByteArray body;
  };
  const Case cases[] = {
      {"/status/200", 200, R"({"ok":true})"},
      {"/status/204", 204, ""},
      {"/status/404", 404, R"({"error":"not found"})"},
      {"/status/500", 500, R"({"error":"boom"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = get(trusting, nginx(c.path));
    ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
    EXPECT_EQ(outcome.answer->status, c.status);
    EXPECT_EQ(outcome.answer->body, c.body);
  }
}

TEST_F(DirectHttpsTest, PostSendsItsHeadersAndBody) {
  const HttpHeaders headers{{"Content-Type", "application/json"}, {"X-Trace", "t-17"}};
  const Outcome outcome =
      runTask(attempt(trusting->post(nginx("/echo"), headers, R"({"a":1})", 10s)), kGuard);
  ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
  EXPECT_EQ(outcome.answer->status, 200);
  const QString echo = QString::fromUtf8(outcome.answer->body);
  EXPECT_TRUE(echo.startsWith("POST /echo HTTP/1.1\n")) << echo.toStdString();
  EXPECT_TRUE(echo.contains("content-type=application/json\n")) << echo.toStdString();
  EXPECT_TRUE(echo.contains("x-trace=t-17\n")) << echo.toStdString();
  EXPECT_TRUE(echo.contains("content-length=7\n")) << echo.toStdString();
}

TEST_F(DirectHttpsTest, TheTestOriginIsTrustedOnlyThroughItsNamedCa) {
  struct Case {
    const char* name;
    QString extraCa;
    QString url;
    bool answers;
  };
  // Only the CA that issued nginx's certificate lets it answer; no extra CA, or an unrelated
  // self-signed one, ends in a failed handshake.
  const Case cases[] = {
      {"test CA named", pki("ca.pem"), "/status/200", true},
      {"no extra CA", QString(), "/status/200", false},
      {"another CA named", pki("self-signed.pem"), "/status/200", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = get(DirectHttps::create(c.extraCa), nginx(c.url));
    EXPECT_EQ(outcome.answer.has_value(), c.answers) << outcome.error.toStdString();
    if (!c.answers) {
      EXPECT_TRUE(outcome.error.startsWith("SSL handshake failed")) << outcome.error.toStdString();
    }
  }
}

TEST_F(DirectHttpsTest, TheHostNameMustMatchTheCertificate) {
  QUrl byName = nginx("/status/200");
  byName.setHost(QStringLiteral("localhost"));  // the certificate names 127.0.0.1, not localhost
  const Outcome outcome = get(trusting, byName);
  EXPECT_FALSE(outcome.answer);
  EXPECT_TRUE(outcome.error.startsWith("SSL handshake failed")) << outcome.error.toStdString();
}

TEST_F(DirectHttpsTest, AnExtraCaFileThatCannotBeUsedFailsEveryRequestNamingIt) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("missing.pem");
  const QString empty = dir.filePath("empty.pem");
  // Creates a file of zero length.
  QFile(empty).open(QIODevice::WriteOnly);
  const auto unreadable = DirectHttps::create(missing);
  // Two rounds show that every request reports the unreadable file, not only the first.
  for (int round = 0; round < 2; ++round) {
    const Outcome outcome = get(unreadable, nginx("/status/200"));
    EXPECT_FALSE(outcome.answer);
    EXPECT_TRUE(outcome.error.startsWith("cannot read the extra CA file " + missing + ": "))
        << outcome.error.toStdString();
  }
  const Outcome outcome = get(DirectHttps::create(empty), nginx("/status/200"));
  // An empty file can be read but holds no certificate, so it gets a different message.
  EXPECT_EQ(outcome.error, "no PEM certificate in the extra CA file " + empty);
}

TEST_F(DirectHttpsTest, RedirectsAreAnswersNotFollowed) {
  // A 302 with a Location header and a zero-length body.
  LocalTlsOrigin origin(head("302 Found\r\nLocation: /elsewhere", 0));
  const Outcome outcome = get(trusting, origin.url("/cfg.enc"));
  ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
  EXPECT_EQ(outcome.answer->status, 302);
  // Lets any follow-up request reach the origin before counting; a single request shows the
  // redirect was not followed.
  drainEvents();
  EXPECT_EQ(origin.requests(), 1);
}

TEST_F(DirectHttpsTest, BodiesAreReadWholeUpToFourMebibytes) {
  const qint64 limit = DirectHttps::kBodyLimit;
  struct Case {
    const char* name;
    QByteArray response;
    bool answers;
  };
  // Exactly 4194304 bytes is accepted, and one more byte fails, whether or not it was announced.
  // An announced length far over the limit fails even though only 1000 bytes arrive and the clock
  // never advances, so the refusal must come from the header alone.
  const Case cases[] = {
      {"exactly the limit", head("200 OK", limit) + QByteArray(limit, 'x'), true},
      {"one byte over, announced", head("200 OK", limit + 1) + QByteArray(limit + 1, 'x'), false},
      {"announced far over, little sent", head("200 OK", 64 * limit) + QByteArray(1000, 'x'), false},
      // No length and the connection stays open: only a check while reading ends it.
      {"unannounced and endless", head("200 OK", std::nullopt) + QByteArray(limit + 65536, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalTlsOrigin origin(c.response);
    const Outcome outcome = get(trusting, origin.url("/cfg.enc"));
    if (c.answers) {
      ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
      EXPECT_EQ(outcome.answer->body.size(), limit);
    } else {
      EXPECT_FALSE(outcome.answer);
      // The message states the limit in bytes.
      EXPECT_EQ(outcome.error, "answer body over 4194304 bytes");
    }
  }
}

// A request to a loopback server that accepts the connection and says
// nothing; started once the server holds the connection.
class SilentServerTest : public DirectHttpsTest {
 protected:
  void SetUp() override {
    DirectHttpsTest::SetUp();
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Starts the request before waiting, so the server sees the connection while the request waits
    // for a TLS reply that never comes.
    request = attempt(
        trusting->get(QUrl(QStringLiteral("https://127.0.0.1:%1/cfg.enc").arg(silent.serverPort())), 10s));
    auto connected = [](QTcpServer& server) -> QCoro::Task<bool> {
      co_return co_await qCoro(server).waitForNewConnection(kGuard) != nullptr;
    };
    // Setup fails if the client does not connect within the guard.
    ASSERT_TRUE(runTask(connected(silent), kGuard + 1s));
  }

  QTcpServer silent;
  QCoro::Task<Outcome> request;
};

TEST_F(SilentServerTest, ASilentServerTimesOutOnTheApplicationClock) {
  // One millisecond short of the 10 s limit, with events processed, the request is still pending;
  // the last millisecond ends it.
  clock.advance(9'999ms);
  drainEvents();
  EXPECT_FALSE(request.isReady());
  clock.advance(1ms);
  const Outcome outcome = runTask(std::move(request), kGuard);
  EXPECT_FALSE(outcome.answer);
  EXPECT_EQ(outcome.error, "timed out after 10000 ms");
}

// At exit the application deletes the manager and its unfinished replies
// with it: the request must end there, not leave its caller waiting forever.
TEST_F(SilentServerTest, ARequestEndsWhenItsManagerGoesWithTheApplication) {
  // Deletes the application's direct QNetworkAccessManager children without advancing the clock;
  // the request must be finished immediately afterwards.
  qDeleteAll(QCoreApplication::instance()->findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly));
  ASSERT_TRUE(request.isReady());
  const Outcome outcome = runTask(std::move(request));
  EXPECT_FALSE(outcome.answer);
  EXPECT_EQ(outcome.error, "the application is closing");
}

}  // namespace
}  // namespace quenvex::app
