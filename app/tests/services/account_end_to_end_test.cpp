// The account services end to end: every request through the real host, the
// core, the test node and nginx to the fake REST API, and the push
// registration straight to the origin over HTTPS (fixtures fake_api,
// api_origin, test_node, unbound, test_pki).
#include <QDateTime>
#include <QJsonArray>

#include "account_services_test_support.h"
#include "services/app_settings.h"
#include "services/auth_service.h"
#include "services/device_secret_service.h"
#include "services/device_service.h"
#include "services/push_notification_service.h"
#include "services/referral_service.h"
#include "services/security_service.h"
#include "services/support_service.h"
#include "services/vpn_credential_service.h"
#include "services/vpn_platform.h"
#include "testbed_test.h"
#include "totp.h"

namespace quenvex::app::test {
namespace {

// A host's token for the registration POST; this platform's host has none.
class GivenToken final : public PushTokenProvider {
 public:
  // Every call yields the same fixed token, so the registration body further down can be compared
  // exactly, including the token.
  QCoro::Task<std::optional<QString>> requestPushToken() override { co_return QStringLiteral("e2e-push-token"); }
};

// Each test starts with a verified device and a signed-in session for email_, so the services find
// an auth token and a device secret in AppState without further setup.
class AccountEndToEndTest : public TestbedTest {
 protected:
  void SetUp() override {
    // The base fixture runs first so the testbed is up before the device and sign-in calls reach
    // it.
    TestbedTest::SetUp();
    // The secret is kept so tests can compare request bodies with it and derive this device's id
    // from it.
    secret_ = verifiedDevice();
    // The tests pass this same password to AuthService().login again, so their later sign-ins
    // succeed.
    signedIn(email_, QStringLiteral("correct horse 9"));
  }

  QString email_ = QStringLiteral("account.e2e@example.test");
  QString secret_;
};

TEST_F(AccountEndToEndTest, AsksForTheVpnCredentialAndHandsItToTheHostsToggle) {
  auto credentials = std::make_shared<VpnCredentialService>();
  // The credential request goes out through the real host and the test node; its answer names the
  // test node's user.
  const VpnCredential credential = await(credentials->credential());
  EXPECT_EQ(credential.uuidHex, u"0123456789abcdef0123456789abcdef") << "the test node's user";
  // The expiry must lie more than 3000 seconds, that is 50 minutes, after now.
  EXPECT_GT(credential.expiresAt, QDateTime::currentDateTimeUtc().addSecs(3000));
  EXPECT_EQ(credential.speedLimitKbps, 0);
  // requestsTo reads the requests the fake API recorded for one path, so a size of one means
  // exactly one network call.
  const QJsonArray asked = requestsTo(QStringLiteral("/api/v1/vpn-auth/credential"));
  ASSERT_EQ(asked.size(), 1);
  // Only a prefix is compared: the body carries the session's token and the device secret, and the
  // user agent goes on past "Quenvex/1.0".
  EXPECT_TRUE(bodyOf(asked[0]).startsWith(
      QStringLiteral(R"({"auth_token":"%1","device_secret":"%2","user_agent":"Quenvex/1.0)")
          .arg(*AppState::instance().authToken, secret_)
          .toUtf8()));

  // The cached credential goes to the host, which starts connecting (and, with
  // no tunnel provider installed here, falls back to disconnected later).
  VpnPlatform vpn(credentials);
  // toggle() uses the credential the service already holds, so no second request is needed before
  // it reports connecting.
  EXPECT_EQ(await(vpn.toggle()), VpnConnectionState::connecting);
  EXPECT_EQ(requestsTo(QStringLiteral("/api/v1/vpn-auth/credential")).size(), 1) << "reused, not asked again";
}

TEST_F(AccountEndToEndTest, UnlinksThisDeviceUntilTheMonthsLimit) {
  DeviceService devices(HTTPClient::shared(), std::make_shared<DeviceSecretService>(storage_));
  // The id is derived from the secret alone, so it must match the single device the account lists.
  const QString ownId = await(DeviceService::deviceIdForSecret(secret_));
  const DevicesInfo listed = await(devices.fetchDevices());
  ASSERT_EQ(listed.devices.size(), 1u);
  EXPECT_EQ(listed.devices[0].deviceId, ownId);
  EXPECT_EQ(listed.devices[0].userAgent, await(DeviceSecretService::buildUserAgent())) << "as sent for the secret";
  // A fresh account starts the month with three unlinks.
  EXPECT_EQ(listed.unlinksRemaining(), 3);

  const UnlinkResult unlinked = await(devices.unlinkCurrentDevice());
  EXPECT_EQ(unlinked.unlinked, true);
  EXPECT_EQ(unlinked.remaining, 2);
  EXPECT_TRUE(await(devices.fetchDevices()).devices.empty());
  // Each login links the device again, so each unlink has something to remove; the remaining count
  // goes 2 → 1 → 0.
  for (int i = 0; i < 2; ++i) {
    await(AuthService().login(email_, QStringLiteral("correct horse 9")));  // links it again
    await(devices.unlinkCurrentDevice());
  }
  // With no unlinks left, the fourth unlink is refused with this sentence.
  EXPECT_EQ(failureOf(devices.unlinkCurrentDevice()),
            u"UnlinkLimitException: This month's unlink limit is reached.");
  // After the reset, the count used this month reads 0 again.
  await(devices.resetUnlinkCounter());
  EXPECT_EQ(await(devices.fetchDevices()).unlinksUsedThisMonth, 0);
}

TEST_F(AccountEndToEndTest, EnrolsTwoFactorWithATimeBasedCode) {
  SecurityService security;
  EXPECT_FALSE(await(security.twoFactorStatus()));
  const TwoFactorEnrollment enrollment = await(security.twoFactorEnrollStart());
  ASSERT_FALSE(enrollment.secret.isEmpty());
  EXPECT_TRUE(enrollment.otpauthUri.contains(enrollment.secret));
  // "abcdef" cannot match a numeric time-based code, so verification fails.
  EXPECT_EQ(failureOf(security.twoFactorEnrollVerify(QStringLiteral("abcdef"))),
            u"SecurityServiceException: That code is incorrect or expired. Try again.");
  // The code is computed locally from the base32 secret of the enrolment at the current time.
  await(security.twoFactorEnrollVerify(totpAt(base32Decode(enrollment.secret), QDateTime::currentSecsSinceEpoch())));
  EXPECT_TRUE(await(security.twoFactorStatus()));
  // Once two-factor is on, starting a second enrolment is refused.
  EXPECT_EQ(failureOf(security.twoFactorEnrollStart()), u"SecurityServiceException: Two-factor is already enabled.");
  // From now on a login needs the time-based code; with a fresh code it still yields a non-empty
  // token.
  EXPECT_FALSE(await(AuthService().login(email_, QStringLiteral("correct horse 9"), totpAt(base32Decode(enrollment.secret), QDateTime::currentSecsSinceEpoch()))).isEmpty());
}

TEST_F(AccountEndToEndTest, SupportRequestReferralCodeAndPush) {
  await(SupportService().submitRequest(QStringLiteral("It stops \"sometimes\"."), QStringLiteral("alt@example.test")));
  const QJsonArray support = requestsTo(QStringLiteral("/api/v1/support"));
  ASSERT_EQ(support.size(), 1);
  // The quotes are escaped in the JSON, and the body holds only these two fields.
  EXPECT_EQ(bodyOf(support[0]),
            R"({"description":"It stops \"sometimes\".","alternative_email":"alt@example.test"})");
  // A description of one space counts as no description.
  EXPECT_EQ(failureOf(SupportService().submitRequest(QStringLiteral(" "), QStringLiteral("alt@example.test"))),
            u"SupportServiceException: Enter a description of the issue.");

  const ReferralInfo referral = await(ReferralService().fetch());
  // The referral code is stored under the uuid claim of the current token.
  const auto uuid = tokenStringClaim(*AppState::instance().authToken, "uuid");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(preferences_->getString(QStringLiteral("referral_code:") + *uuid), referral.code);
  // The fake queues a congratulation for email_ as referrer, and checkPendingCongrats reads it
  // back.
  fake_.post(QStringLiteral("/congrats"), {{"email", email_}, {"role", "referrer"}});
  EXPECT_EQ(await(ReferralService().checkPendingCongrats()), ReferralRole::referrer);

  // This platform's host has no push service: turning on never ends enabled.
  PushNotificationService push;
  // Catching PushNotificationException lets a failure and an "off" answer both come back as text;
  // either one counts as not enabled.
  const QString turnedOn = runTask([](PushNotificationService* service, QString secret) -> QCoro::Task<QString> {
    try {
      const PushNotificationSettings settings = co_await service->setNotificationsEnabled(true, secret);
      co_return settings.enabled() ? QStringLiteral("enabled") : QStringLiteral("off");
    } catch (const PushNotificationException& e) {
      co_return e.toString();
    }
  }(&push, secret_), kTestbedLimit);
  EXPECT_NE(turnedOn, u"enabled");
  // The stored preference stays false either way.
  EXPECT_EQ(preferences_->getBool(QStringLiteral("push_notifications_enabled")), false);
  EXPECT_FALSE(await(push.loadSettings()).enabled());

  // The registration itself, with a token given, goes straight to the origin.
  PushNotificationService withToken(AppSettings::current().apiOrigin, DirectHttps::defaultInstance(),
                                    std::make_shared<GivenToken>(), NativePushTokenProvider::shared());
  EXPECT_TRUE(await(withToken.registerFirstLaunchDevice(secret_)));
  const QJsonArray pushes = requestsTo(QStringLiteral("/api/v1/push/sns/register"));
  ASSERT_EQ(pushes.size(), 1);
  EXPECT_EQ(bodyOf(pushes[0]),
            R"({"platform":"macos","token":"e2e-push-token"})");
  EXPECT_EQ(fake_.get(QStringLiteral("/push-registrations"))[u"registrations"].toArray().size(), 1);
  // The origin answers 401 to a secret it does not know, and the service reports that status in
  // its exception text.
  EXPECT_EQ(failureOf(withToken.registerFirstLaunchDevice(QStringLiteral("not.a-secret"))),
            u"PushNotificationException: SNS registration failed with status 401");
}

}  // namespace
}  // namespace quenvex::app::test
