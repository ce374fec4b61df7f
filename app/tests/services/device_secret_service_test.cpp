// Keeping and fetching the device secret: the legacy item moves to the
// current key, a stored secret is never replaced, and the request to the
// service is exactly one POST with a fixed body and a 30 s limit.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "qt_test_support.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/app_settings.h"
#include "services/device_secret_service.h"
#include "services/session_token.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app {
namespace {

using engine::test::runTask;
using securestore::InMemorySecureStorage;

// Records every POST and then either throws or answers according to `outcome`. A GET always
// throws, since the service should never send one.
class FakeDirectHttps final : public DirectHttps {
 public:
  struct Post {
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds limit;
  };

  QCoro::Task<HttpsAnswer> get(QUrl, std::chrono::milliseconds) override {
    throw DirectHttpsException(QStringLiteral("unexpected GET"));
  }
  QCoro::Task<HttpsAnswer> post(QUrl url, HttpHeaders headers, QByteArray body,
                                std::chrono::milliseconds limit) override {
    // Recorded before a failure is thrown, so failed requests are counted too.
    posts.push_back({url, headers, body, limit});
    if (const auto* failure = std::get_if<QString>(&outcome)) throw DirectHttpsException(*failure);
    co_return std::get<HttpsAnswer>(outcome);
  }

  // By default a 200 answer carrying the token "p.s".
  std::variant<HttpsAnswer, QString> outcome = HttpsAnswer{200, R"({"token":"p.s"})"};
  std::vector<Post> posts;
};

// The task's failure as text, empty when it succeeded.
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task) {
  // A DeviceSecretException is shown through toString with its class prefix, and anything else by
  // what().
  try {
    co_await std::move(task);
    co_return QString();
  } catch (const DeviceSecretException& e) {
    co_return e.toString();
  } catch (const std::exception& e) {
    co_return QString::fromUtf8(e.what());
  }
}

class DeviceSecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings settings = saved_;
    // Points requests at a test origin; TearDown puts the saved settings back.
    settings.apiOrigin = QUrl("https://api.quenvex.test/");
    AppSettings::set(settings);
  }
  void TearDown() override { AppSettings::set(saved_); }

  const std::map<QString, QString>& items() const { return storage_->items(); }
  void store(const char* key, const char* value) {
    ASSERT_EQ(runTask(failureOf(storage_->write(key, value))), "");
  }

  // Captured when the fixture is built, before SetUp changes the settings.
  const AppSettings saved_ = AppSettings::current();
  std::shared_ptr<InMemorySecureStorage> storage_ = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<FakeDirectHttps> https_ = std::make_shared<FakeDirectHttps>();
  DeviceSecretService service_{
      storage_, https_, [] {
        // The maker name holds quotes, so the POST body check also shows that they are escaped in
        // the JSON.
        return std::expected<device::DeviceInfo, QString>(device::DeviceInfo{"12", "Acme \"Labs\"", "Box"});
      }};
};

TEST_F(DeviceSecretServiceTest, LegacyItemMovesToTheCurrentKey) {
  store("device_secret", "legacy.sig");
  EXPECT_TRUE(runTask(service_.hasStoredSecret()));
  EXPECT_EQ(runTask(service_.getStoredSecret()), "legacy.sig");
  // After the move only the current key is left.
  EXPECT_EQ(items(), (std::map<QString, QString>{{"device_secret_v2", "legacy.sig"}}));
}

TEST_F(DeviceSecretServiceTest, FailedLegacyDeletionIsIgnored) {
  store("device_secret", "legacy.sig");
  // Removing the legacy item now fails; the secret is still returned and copied.
  storage_->failOperation(InMemorySecureStorage::Operation::Remove);
  EXPECT_EQ(runTask(service_.getStoredSecret()), "legacy.sig");
  EXPECT_EQ(items().at("device_secret_v2"), "legacy.sig");
}

TEST_F(DeviceSecretServiceTest, CurrentItemWinsAndNothingStoredIsNull) {
  EXPECT_FALSE(runTask(service_.hasStoredSecret()));
  EXPECT_EQ(runTask(service_.getStoredSecret()), std::nullopt);
  store("device_secret", "legacy.sig");
  store("device_secret_v2", "current.sig");
  EXPECT_EQ(runTask(service_.getStoredSecret()), "current.sig");
  // When the current item exists, the legacy one is left as it was.
  EXPECT_EQ(items().at("device_secret"), "legacy.sig");
  EXPECT_EQ(runTask(failureOf(service_.clearStoredSecret())), "");
  // Clearing removes both keys.
  EXPECT_TRUE(items().empty());
}

TEST_F(DeviceSecretServiceTest, FetchIsRefusedUnsentWhileASecretIsStored) {
  // A secret under either key blocks the fetch before any request is sent.
  for (const char* key : {"device_secret_v2", "device_secret"}) {
    SCOPED_TRACE(key);
    store(key, "kept.sig");
    EXPECT_EQ(runTask(failureOf(service_.fetchAndSaveSecret())),
              "DeviceSecretException: Refusing to overwrite an existing device secret.");
    EXPECT_TRUE(https_->posts.empty());
    EXPECT_EQ(items().at(key), "kept.sig");
    // Empties the store for the next key; the result is ignored.
    runTask(failureOf(service_.clearStoredSecret()));
  }
}

TEST_F(DeviceSecretServiceTest, FetchPostsTheFixedRequestAndStoresTheToken) {
  EXPECT_EQ(runTask(service_.fetchAndSaveSecret()), "p.s");
  ASSERT_EQ(https_->posts.size(), 1u);
  const auto& post = https_->posts[0];
  EXPECT_EQ(post.url.toString(), "https://api.quenvex.test/api/v1/device-secret");
  EXPECT_EQ(post.headers, (HttpHeaders{{"content-type", "application/json"}}));
  // device_id is empty, and the user agent is built from the device info: "12" becomes
  // "Linux/12.0", and the maker's quotes are escaped.
  EXPECT_EQ(post.body, R"x({"device_id":"","user_agent":"Quenvex/1.0 (Linux/12.0; Acme \"Labs\"/Box)"})x");
  EXPECT_EQ(post.limit, std::chrono::seconds(30));
  EXPECT_EQ(items(), (std::map<QString, QString>{{"device_secret_v2", "p.s"}}));
}

TEST_F(DeviceSecretServiceTest, UnusableAnswersFailAndStoreNothing) {
  struct Case {
    std::variant<HttpsAnswer, QString> outcome;
    QString failure;
  };
  // Only status 200 counts; even 201 fails. An empty, null or missing token all fail alike. A JSON
  // array body and a transport failure keep their own texts.
  const Case cases[] = {
      {HttpsAnswer{201, R"({"token":"p.s"})"},
       "DeviceSecretException: Server returned 201 for device-secret request"},
      {HttpsAnswer{500, ""}, "DeviceSecretException: Server returned 500 for device-secret request"},
      {HttpsAnswer{200, R"({"token":""})"}, "DeviceSecretException: Server returned empty token"},
      {HttpsAnswer{200, R"({"token":null})"}, "DeviceSecretException: Server returned empty token"},
      {HttpsAnswer{200, R"({})"}, "DeviceSecretException: Server returned empty token"},
      {HttpsAnswer{200, R"(["p.s"])"}, "body is a JSON array, not an object"},
      {QString("request timed out"), "request timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.toStdString());
    https_->outcome = c.outcome;
    EXPECT_EQ(runTask(failureOf(service_.fetchAndSaveSecret())), c.failure);
    EXPECT_TRUE(items().empty());
  }
  // Every case sent exactly one POST, including the ones that failed.
  EXPECT_EQ(https_->posts.size(), std::size(cases));
}

TEST_F(DeviceSecretServiceTest, JsonBodyFailureKeepsItsType) {
  // A body that is not JSON must surface as JsonBodyException itself and not be wrapped in the
  // service's own exception.
  https_->outcome = HttpsAnswer{200, "token=p.s"};
  auto task = [](DeviceSecretService* service) -> QCoro::Task<bool> {
    try {
      co_await service->fetchAndSaveSecret();
    } catch (const JsonBodyException&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(runTask(task(&service_)));
}

}  // namespace
}  // namespace quenvex::app
