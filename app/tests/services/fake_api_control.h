#pragma once
// The test's side of the fake REST API's control port (testbed/fakeapi):
// plain JSON over HTTP on loopback. Each call blocks the test until the
// answer is in; a failure fails the test.
#include <QJsonObject>
#include <QString>

namespace quenvex::app::test {

class FakeApiControl {
 public:
  // The port from QUENVEX_FAKEAPI_DIR/control.port.
  FakeApiControl();

  QJsonObject post(const QString& path, const QJsonObject& body = {}) const;
  QJsonObject get(const QString& path) const;

  // The last e-mail code the fake sent to `email`.
  QString lastCode(const QString& email) const;
  // Every request the fake saw, in order: {"method","path","headers":[[n,v]...],"body_b64"}.
  QJsonArray requestLog() const;

 private:
  QJsonObject exchange(const QByteArray& verb, const QString& path, const QByteArray& body) const;
  int port_ = 0;
};

// A number from a file written by a fixture (a port), 0 when unreadable.
int numberFromFile(const QString& path);
// A file a fixture wrote into its configured folder, in this test run's
// folder of it (common/testing/test_run.h).
QString fixtureFile(const QString& configured);
QString textFromFile(const QString& path);

}  // namespace quenvex::app::test
