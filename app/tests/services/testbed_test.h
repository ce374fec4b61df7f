#pragma once
// The services against the local testbed: the real host's channels in the
// test's process, every API request through the core and the test node to
// nginx and the fake REST API, direct HTTPS to nginx, the server directory
// loaded from assets the fake wrote, and secrets in memory. Real time.
// Fixtures: fake_api, api_origin, test_node, unbound, test_pki.
#include <QJsonArray>
#include <QTemporaryDir>

#include "fake_api_control.h"
#include "prefs/preferences.h"
#include "real_host.h"
#include "securestore/in_memory_secure_storage.h"
#include "services_test_support.h"

namespace quenvex::app::test {

inline constexpr std::chrono::seconds kTestbedLimit{120};

template <typename T>
T await(QCoro::Task<T> task) {
  return runTask(std::move(task), kTestbedLimit);
}
inline void await(QCoro::Task<void> task) { runVoid(std::move(task), kTestbedLimit); }

class TestbedTest : public ServicesTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A device secret of the fake, fetched, verified and put in the state.
  QString verifiedDevice();
  // A registered and verified account; its session token in the state.
  QString signedIn(const QString& email, const QString& password);
  // The fake's log entries for `path`, in arrival order.
  QJsonArray requestsTo(const QString& path) const;
  static QByteArray bodyOf(const QJsonValue& entry);

  RealHost host_;
  FakeApiControl fake_;
  QTemporaryDir assets_;
  std::shared_ptr<securestore::InMemorySecureStorage> storage_ = std::make_shared<securestore::InMemorySecureStorage>();
  std::shared_ptr<prefs::InMemoryPreferences> preferences_ = std::make_shared<prefs::InMemoryPreferences>();
};

}  // namespace quenvex::app::test
