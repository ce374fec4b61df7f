// The mirror walk end to end: the real client through the testbed's nginx
// (test CA) to the fake REST API's scripted mirrors, with files the fake
// encrypts itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include "fake_api_control.h"
#include "qt_test_support.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/direct_https.h"
#include "services/server_groups_service.h"
#include "testing/build_path.h"
#include "testing/test_run.h"

// Lets gtest print a QString as quoted text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app {
namespace {

using engine::test::runTask;
using test::FakeApiControl;

// The fake seals files with this key text, and the service is configured with the same text.
constexpr const char* kKey = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

// Resolves a file in the test PKI folder, whose location comes from the build path.
QString pki(const QString& name) {
  return QString::fromStdString(quenvex_test::build_path(QUENVEX_TEST_PKI_DIR)) + u'/' + name;
}

class ServerGroupsThroughTheTestbed : public testing::Test {
 protected:
  // Installs the manual clock and keeps only ServerGroupsService log lines. It makes mirror paths
  // unique to this test, then has the fake write a version-5 asset of "[]". That asset is the
  // "init done version=5 len=2" line each test expects.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    Clock::install(&clock_);
    setLogSink([this](const LogRecord& record) {
      if (record.logger == QStringLiteral("ServerGroupsService")) lines.append(record.message);
    });
    // Paths of this test alone, so the fake's shared log tells its requests apart.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pathA = QStringLiteral("/mirror/%1/a/cfg.enc").arg(marker);
    pathB = QStringLiteral("/mirror/%1/b/cfg.enc").arg(marker);
    const QJsonObject assets = control.post(
        "/write-assets",
        {{"dir", dir_.filePath("assets")}, {"key_hex", kKey}, {"version", 5}, {"plaintext", "[]"}});
    ASSERT_TRUE(assets.value("ok").toBool());
  }

  void TearDown() override {
    // Runs pending events while the log sink and clock are still installed, so late callbacks find
    // them.
    engine::test::drainEvents();
    setLogSink({});
    Clock::install(nullptr);
  }

  // Asks the fake to seal a directory file and returns its bytes decoded from base64.
  QByteArray directory(int version, const QString& plaintext) const {
    const QJsonObject made =
        control.post("/make-directory", {{"key_hex", kKey}, {"version", version}, {"plaintext", plaintext}});
    return QByteArray::fromBase64(made.value("bytes_b64").toString().toLatin1());
  }

  // Scripts the fake so that this path answers with the given status and body.
  void serve(const QString& path, int status, const QByteArray& body) const {
    control.post("/script",
                 {{"path", path}, {"status", status}, {"body_b64", QString::fromLatin1(body.toBase64())}});
  }

  QUrl origin(const QString& path) const {
    const int port =
        test::numberFromFile(QString::fromStdString(quenvex_test::run_file(quenvex_test::build_path(QUENVEX_NGINX_PORT_FILE))));
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path));
  }

  // Lists mirror A before B. extraCa decides which certificate authority DirectHttps accepts.
  ServerGroupsService::Config config(const QString& extraCa) const {
    ServerGroupsService::Config c;
    c.keyHex = kKey;
    c.mirrors = {origin(pathA), origin(pathB)};
    c.assetPath = dir_.filePath("assets/server_groups.enc");
    c.cachePath = cachePath();
    c.https = DirectHttps::create(extraCa);
    return c;
  }

  QString cachePath() const { return dir_.filePath("data/quenvex/server_groups.enc"); }

  // The mirror paths of this test that reached the fake, in order.
  QStringList mirrorRequests() const {
    // Filters the fake's shared request log down to this test's two paths, in the order they
    // arrived.
    QStringList seen;
    for (const QJsonValue& entry : control.requestLog()) {
      const QString path = entry.toObject().value("path").toString();
      if (path == pathA || path == pathB) seen.append(path);
    }
    return seen;
  }

  QTemporaryDir dir_;
  ManualClock clock_;  // no time limit may pass here: a stall fails the run instead
  FakeApiControl control;
  QString pathA;
  QString pathB;
  QStringList lines;
};

// The first mirror answers 404 and the second serves version 8. The refresh returns true, applies
// version 8, and caches the served bytes unchanged. init is never called; the first log line shows
// the refresh loaded the asset itself.
TEST_F(ServerGroupsThroughTheTestbed, MissingFirstMirrorThenNewerSecondIsAppliedAndCachedAsServed) {
  const QString groups = R"([{"name":"e2e","servers":[{"host":"127.0.0.2"}]}])";
  const QByteArray served = directory(8, groups);
  serve(pathA, 404, R"({"error":"not_found"})");
  serve(pathB, 200, served);
  ServerGroupsService service(config(pki("ca.pem")));

  EXPECT_TRUE(runTask(service.refreshFromRemote()));
  EXPECT_EQ(service.currentVersion(), 8);
  EXPECT_EQ(service.serverGroupsJson(), groups);
  QFile cache(cachePath());
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  EXPECT_EQ(cache.readAll(), served);
  EXPECT_EQ(mirrorRequests(), (QStringList{pathA, pathB}));
  EXPECT_EQ(lines, (QStringList{"[server-groups] init done version=5 len=2",
                                "[server-groups] " + origin(pathA).toString() + " status=404",
                                "[server-groups] applied version 8 from " + origin(pathB).toString()}));
}

// The first mirror's version 5 equals the asset's. The walk stops with false, mirror B is never
// asked, and no cache file is written.
TEST_F(ServerGroupsThroughTheTestbed, EqualVersionStopsBeforeTheSecondMirror) {
  serve(pathA, 200, directory(5, R"([{"name":"same"}])"));
  serve(pathB, 200, directory(9, R"([{"name":"never asked"}])"));
  ServerGroupsService service(config(pki("ca.pem")));

  EXPECT_FALSE(runTask(service.refreshFromRemote()));
  EXPECT_EQ(service.currentVersion(), 5);
  EXPECT_EQ(service.serverGroupsJson(), "[]");
  EXPECT_EQ(mirrorRequests(), QStringList{pathA});
  EXPECT_FALSE(QFile::exists(cachePath()));
  EXPECT_EQ(lines.last(), "[server-groups] " + origin(pathA).toString() + ": version 5 not newer than 5");
}

// With a CA that did not sign the testbed's certificate, both handshakes fail before any request
// reaches the fake. The log holds init plus one failure per mirror.
TEST_F(ServerGroupsThroughTheTestbed, MirrorsCertifiedByAnotherCaAreRefused) {
  const QByteArray newer = directory(8, R"([{"name":"untrusted"}])");
  serve(pathA, 200, newer);
  serve(pathB, 200, newer);
  ServerGroupsService service(config(pki("self-signed.pem")));

  EXPECT_FALSE(runTask(service.refreshFromRemote()));
  EXPECT_EQ(service.currentVersion(), 5);
  EXPECT_TRUE(mirrorRequests().isEmpty());
  EXPECT_FALSE(QFile::exists(cachePath()));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(
      lines[1].startsWith("[server-groups] " + origin(pathA).toString() + " failed: SSL handshake failed"))
      << lines[1].toStdString();
  EXPECT_TRUE(
      lines[2].startsWith("[server-groups] " + origin(pathB).toString() + " failed: SSL handshake failed"))
      << lines[2].toStdString();
}

}  // namespace
}  // namespace quenvex::app
