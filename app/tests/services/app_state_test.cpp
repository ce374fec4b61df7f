// The carrier rules, the unlinked marker and the once-only session end.
#include "services_test_support.h"

namespace quenvex::app::test {
namespace {

// Only text equal to "quic" after trimming, with case ignored, is QUIC. Other text, an empty
// string, a number or an invalid QVariant all give http2.
TEST(VlessCarrierTest, ParsesOnlyQuicTextAsQuic) {
  const std::vector<std::pair<QVariant, VlessCarrier>> cases = {
      {QVariant(QStringLiteral(" QUIC ")), VlessCarrier::quic}, {QVariant(QStringLiteral("quic")), VlessCarrier::quic},
      {QVariant(1), VlessCarrier::http2},                       {QVariant(), VlessCarrier::http2},
      {QVariant(QStringLiteral("h3")), VlessCarrier::http2},    {QVariant(QStringLiteral("")), VlessCarrier::http2}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.toString().toStdString());
    EXPECT_EQ(parseVlessCarrier(value), expected);
  }
}

// Overrides are matched trimmed and without regard to case, and empty text means following the
// server. toString gives "Type.member" names. The wire value takes the override when it forces a
// carrier, and otherwise the server's carrier.
TEST(VlessCarrierTest, ParsesOverridesAndDerivesTheEffectiveCarrier) {
  EXPECT_EQ(parseVlessCarrierOverride(QStringLiteral(" Force_QUIC ")), VlessCarrierOverride::forceQuic);
  EXPECT_EQ(parseVlessCarrierOverride(QStringLiteral("force_http2")), VlessCarrierOverride::forceHttp2);
  EXPECT_EQ(parseVlessCarrierOverride(QStringLiteral("")), VlessCarrierOverride::followServer);
  EXPECT_EQ(toString(VlessCarrierOverride::forceHttp2), u"VlessCarrierOverride.forceHttp2");
  EXPECT_EQ(toString(VlessCarrier::quic), u"VlessCarrier.quic");

  AppState state;
  state.vlessCarrier = VlessCarrier::quic;
  EXPECT_EQ(state.effectiveVlessCarrierWireValue(), u"quic");
  state.vlessCarrierOverride = VlessCarrierOverride::forceHttp2;
  EXPECT_EQ(state.effectiveVlessCarrierWireValue(), u"http2");
  state.vlessCarrier = VlessCarrier::http2;
  state.vlessCarrierOverride = VlessCarrierOverride::forceQuic;
  EXPECT_EQ(state.effectiveVlessCarrierWireValue(), u"quic");
}

// The mark records the token current when it was set. It reads true only while that same token is
// in place again, and setting false clears it.
TEST(AppStateTest, UnlinkedHoldsOnlyForTheTokenItWasMarkedUnder) {
  AppState state;
  state.authToken = QStringLiteral("token-a");
  state.setCurrentDeviceUnlinked(true);
  EXPECT_TRUE(state.currentDeviceUnlinked());
  state.authToken = QStringLiteral("token-b");
  EXPECT_FALSE(state.currentDeviceUnlinked());
  state.authToken = QStringLiteral("token-a");
  EXPECT_TRUE(state.currentDeviceUnlinked());
  state.setCurrentDeviceUnlinked(false);
  EXPECT_FALSE(state.currentDeviceUnlinked());

  // Marked while signed out: nothing is marked.
  state.authToken.reset();
  // With no token there is nothing to tie the mark to, so setting it has no effect.
  state.setCurrentDeviceUnlinked(true);
  EXPECT_FALSE(state.currentDeviceUnlinked());
}

// Only status 401 with a JSON object whose "error" member is the string "invalid_auth" counts.
// Other codes, other error values, arrays, an empty body and a body that is not valid UTF-8 do
// not.
TEST(SessionManagerTest, RecognisesOnlyA401InvalidAuthObject) {
  const std::vector<std::tuple<int, QByteArray, bool>> cases = {
      {401, R"({"error": "invalid_auth"})", true},
      {401, R"({"error": "other"})", false},
      {401, R"(["invalid_auth"])", false},
      {401, "", false},
      {403, R"({"error": "invalid_auth"})", false},
      {401, "{\"error\": \"invalid_auth\xff\"}", false},
      {401, R"({"error": ["invalid_auth"]})", false},
  };
  for (const auto& [status, body, expected] : cases) {
    SCOPED_TRACE(status);
    SCOPED_TRACE(body.toStdString());
    EXPECT_EQ(SessionManager::isInvalidAuth(status, body), expected);
  }
}

class SessionInvalidationTest : public ServicesTest {};

// The callback sleeps 10 ms, so the second invalidateSession call arrives while the first is still
// running, yet the callback runs once. Only the auth token is cleared; the device secret and the
// carrier survive. advanceClockToEachTimer lets the sleep end without real waiting.
TEST_F(SessionInvalidationTest, EndsTheSessionOnceAndKeepsTheRest) {
  int callbacks = 0;
  SessionManager::instance().setOnSessionInvalidated([&]() -> QCoro::Task<void> {
    ++callbacks;
    co_await clock.sleep(std::chrono::milliseconds(10));
  });
  AppState::instance().authToken = QStringLiteral("t");
  AppState::instance().deviceSecret = QStringLiteral("s");
  AppState::instance().vlessCarrier = VlessCarrier::quic;
  advanceClockToEachTimer();

  auto both = [&]() -> QCoro::Task<bool> {
    auto first = SessionManager::instance().invalidateSession();
    auto second = SessionManager::instance().invalidateSession();
    co_await first;
    co_await second;
    co_return true;
  };
  runTask(both());
  EXPECT_EQ(callbacks, 1);
  EXPECT_FALSE(AppState::instance().authToken);
  EXPECT_EQ(AppState::instance().deviceSecret, u"s");
  EXPECT_EQ(AppState::instance().vlessCarrier, VlessCarrier::quic);

  // Signed out: nothing to end, the callback is not called.
  runTask([]() -> QCoro::Task<bool> {
    // With no token held there is nothing to end, and the callback stays uncalled.
    co_await SessionManager::instance().invalidateSession();
    co_return true;
  }());
  EXPECT_EQ(callbacks, 1);
}

}  // namespace
}  // namespace quenvex::app::test
