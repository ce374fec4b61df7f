// quenvex-bench-ui [--seconds N] [--settle S] [--all | --only TEXT] [--language L]:
// for each screen state, the window (900 × 720, offscreen, real clock) is
// built as the screens tool builds it, left to settle, then left alone for N
// seconds while the process's CPU time is measured. Prints one row a state:
// CPU-seconds per second, paints per second, the target (static 0.01,
// animated 0.10; the home screen's Metrics tab 0.05 and its other tabs 0.02)
// and whether it is met. On the home screen the tunnel's figures change at
// every poll. Exit status 1 when a target is missed.
//
// --typing N: instead, N keys typed into the chat input and the help page's
// description, each holding 256 KiB in lines of 80 and 100 kB on one line,
// against a bare QPlainTextEdit with the same text (see typing_cost.h).
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>

#include "chat_cost.h"
#include "engine/method_codec.h"
#include "idle_cpu.h"
#include "offline_https.h"
#include "prefs/preferences.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/app_state.h"
#include "services/host_channel.h"
#include "services/session_manager.h"
#include "shot.h"
#include "typing_cost.h"
#include "ui/style.h"

namespace quenvex::bench {

namespace {

using namespace screens::shots;

constexpr double kStaticTarget = 0.01;
constexpr double kAnimatedTarget = 0.10;
constexpr double kMetricsTarget = 0.05;

// One of each kind of screen the window shows: the introduction's slides, the
// sign-in forms, the code pages, the lock screen, the no-connection page, a
// snack bar showing and a button's spinner, the home screen in its tunnel
// states with its sheet on the Metrics tab, on another tab and raised.
const char* const kDefaultStates[] = {
    "intro_page-slide-0",
    "intro_page-slide-1",
    "intro_page-slide-2",
    "intro_page-slide-3",
    "intro_page-reduced-motion",
    "startup_gate-intro",
    "auth_page-sign-in",
    "auth_page-registration",
    "auth_page-sign-in-loading",
    "auth_page-legal-link-failed",
    "email_verify_page-countdown",
    "email_verify_page-verifying",
    "two_factor_login_page-idle",
    "reset_password_page-idle",
    "lock_screen-verifying",
    "lock_screen-unauthorized",
    "bad_connection_page-idle",
    "bad_connection_page-retrying",
    "home-connected-ai-ready",
    "home-connected-ai-provisioning",
    "home-disconnected",
    "home-connecting",
    "home-connected-metrics",
    "home-connected-sheet-raised",
};

// A connected home screen polls the tunnel's status every second: a tab
// other than Metrics, idle, has a budget of its own.
constexpr double kConnectedHomeTarget = 0.02;
// The chat page: opened over its stored conversation, and one frame of
// scrolling through it.
constexpr double kChatOpenTargetMs = 300;
constexpr double kChatFrameTargetMs = 8;

QString nameOf(const Shot& shot) { return shot.screen + QLatin1Char('-') + shot.state; }

bool isHome(const Shot& shot) { return shot.screen == QStringLiteral("home"); }

// The home screen with its sheet on the Metrics tab (figures every second).
bool showsMetrics(const Shot& shot) {
  if (!isHome(shot)) return false;
  for (const char* state : {"connected-metrics", "connected-sheet-raised", "narrow-connected", "compact-landscape"}) {
    if (shot.state == QLatin1String(state)) return true;
  }
  return false;
}

// Something moves for as long as the state lasts: the introduction's
// pictures, a spinner, the connect button's pulse or the metrics' figures.
bool isAnimated(const Shot& shot) {
  if (shot.screen == QStringLiteral("intro_page")) return !shot.state.startsWith(QStringLiteral("reduced-motion"));
  if (isHome(shot) && (shot.state == QStringLiteral("connecting") || showsMetrics(shot))) return true;
  if (shot.screen == QStringLiteral("startup_gate")) return true;
  for (const char* moving : {"loading", "verifying", "sending-on-open", "retrying", "provisioning"}) {
    if (shot.state.contains(QLatin1String(moving))) return true;
  }
  return false;
}

void resetStores() {
  securestore::SecureStorage::setDefaultInstance(std::make_shared<securestore::InMemorySecureStorage>());
  prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
  app::DirectHttps::setDefaultInstance(std::make_shared<screens::test::OfflineHttps>());
  app::AppState::instance().reset();
  app::SessionManager::instance().setOnSessionInvalidated({});
}

struct Options {
  std::chrono::milliseconds measure{10'000};
  std::chrono::milliseconds settle{1'500};
  QString language = QStringLiteral("en");
};

// The home screen's own targets: the Metrics tab with figures arriving every
// second, another tab shown while connected.
double targetOf(const Shot& shot) {
  if (showsMetrics(shot)) return kMetricsTarget;
  if (isAnimated(shot)) return kAnimatedTarget;
  if (isHome(shot) && shot.state.startsWith(QStringLiteral("connected-"))) return kConnectedHomeTarget;
  return kStaticTarget;
}

// Figures that change at every poll, as a tunnel carrying traffic reports
// them (the shots answer the same figures every time).
void answerMovingMetrics(app::test::FakeHost& host) {
  auto polls = std::make_shared<qint64>(0);
  host.answerWith(app::kVpnChannel, "metrics", [polls](const engine::EncodableValue&) {
    const qint64 n = ++*polls;
    const qint64 up = 30'000 + (n * 7'919) % 40'000;
    const qint64 down = 900'000 + (n * 104'729) % 1'200'000;
    return engine::MethodResponse{engine::MethodSuccess{engine::EncodableMap{
        {"uploadBytesPerSecond", up},
        {"downloadBytesPerSecond", down},
        {"uploadAvgBytesPerSecond10s", 41'000 + n % 7 * 100},
        {"downloadAvgBytesPerSecond10s", 1'210'000 + n % 5 * 10'000},
        {"totalUploadBytes", 9'000'000 + n * 45'000},
        {"totalDownloadBytes", 310'000'000 + n * 1'400'000},
        {"latestLatencyMs", 30 + n * 13 % 25},
        {"avgLatencyMs10s", 39}}}};
  });
}

IdleCost measureShot(const Shot& shot, const Options& options) {
  resetStores();
  // The shots read the time from this clock and pass it to the harness; left
  // uninstalled, everything runs on the system clock.
  app::ManualClock clock(QDateTime::currentDateTimeUtc());
  app::Clock::install(nullptr);
  app::test::FakeHost host;
  app::HostChannels::install(&host);
  IdleCost cost;
  {
    screens::test::ScreenHarness harness(clock, QSize(900, 720));
    harness.setLanguage(options.language);
    ShotContext context{host, clock, harness};
    shot.run(context);
    if (isHome(shot)) answerMovingMetrics(host);
    harness.advance(options.settle);
    cost = measureIdle(options.measure);
  }
  host.release(app::kVpnChannel, "httpRequest");
  screens::test::ScreenHarness::pump();
  app::HostChannels::install(nullptr);
  return cost;
}

bool selected(const Shot& shot, bool all, const QString& only) {
  const QString name = nameOf(shot);
  if (!only.isEmpty()) return name.contains(only);
  if (all) return true;
  for (const char* state : kDefaultStates) {
    if (name == QLatin1String(state)) return true;
  }
  return false;
}

int runChat(int stored) {
  if (stored <= 0) {
    std::fprintf(stderr, "quenvex-bench-ui: --chat must be above 0\n");
    return 2;
  }
  resetStores();
  const ChatCost cost = measureChat(stored, QSize(900, 720));
  std::printf("chat page, window 900x720 offscreen, real clock, %d messages stored, %d loaded (the store gives the newest 200)\n",
              cost.stored, cost.shown);
  const bool openPass = cost.shownMs <= kChatOpenTargetMs;
  const bool framePass = cost.meanFrameMs <= kChatFrameTargetMs;
  std::printf("%-52s %9.1f ms  target %5.0f  %s\n", "opened, history laid out and painted", cost.shownMs, kChatOpenTargetMs,
              openPass ? "pass" : "FAIL");
  std::printf("%-52s %9.1f ms  (the 300 ms ease-out scroll included)\n", "resting on the last message", cost.atLastMs);
  std::printf("%-52s %9.2f ms  target %5.0f  %s (worst %.2f ms, %d frames)\n", "scrolling: one 48 px step and its repaint",
              cost.meanFrameMs, kChatFrameTargetMs, framePass ? "pass" : "FAIL", cost.worstFrameMs, cost.frames);
  return openPass && framePass ? 0 : 1;
}

// A typed key and a paste in the fields that grow with their text, against a
// bare QPlainTextEdit with the same text: within twice its cost.
constexpr double kTypingTargetRatio = 2.0;

int runTyping(int keys) {
  if (keys <= 0) {
    std::fprintf(stderr, "quenvex-bench-ui: --typing must be above 0\n");
    return 2;
  }
  struct Text {
    const char* name;
    QString text;
  };
  const Text texts[] = {{"256 KiB in lines of 80", typingText(256 * 1024, 80)},
                        {"100 kB on one line", typingText(100'000, 0)}};
  std::printf(
      "fields 720 wide, offscreen, real clock; a key: the median of %d typed at the text's end, each drawn\n",
      keys);
  std::printf("%-24s %-20s %10s %10s %10s %7s %7s %s\n", "text", "field", "paste ms", "key ms", "worst ms",
              "paste x", "key x", "result");
  // Fonts, glyph caches and the clipboard warmed first, so the first row pays
  // nothing the others do not.
  measureTyping(TypingField::bare, texts[0].text, 1);
  bool pass = true;
  for (const Text& text : texts) {
    const TypingCost bare = measureTyping(TypingField::bare, text.text, keys);
    for (const TypingField field : {TypingField::bare, TypingField::chat, TypingField::help}) {
      const TypingCost cost = field == TypingField::bare ? bare : measureTyping(field, text.text, keys);
      const double pasteRatio = cost.pasteMs / bare.pasteMs;
      const double keyRatio = cost.keyMs / bare.keyMs;
      const bool met = pasteRatio <= kTypingTargetRatio && keyRatio <= kTypingTargetRatio;
      pass = pass && met;
      std::printf("%-24s %-20s %10.2f %10.3f %10.3f %7.2f %7.2f %s\n", text.name, nameOf(field), cost.pasteMs,
                  cost.keyMs, cost.worstKeyMs, pasteRatio, keyRatio,
                  field == TypingField::bare ? "" : (met ? "pass" : "FAIL"));
      std::fflush(stdout);
    }
  }
  return pass ? 0 : 1;
}

}  // namespace

int run(QApplication& application) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("CPU-seconds per second of each screen state left alone."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("seconds"), QStringLiteral("Measured time per state (default 10)."),
                    QStringLiteral("N"), QStringLiteral("10")});
  parser.addOption({QStringLiteral("settle"), QStringLiteral("Time a state gets to settle first (default 1.5)."),
                    QStringLiteral("S"), QStringLiteral("1.5")});
  parser.addOption({QStringLiteral("all"), QStringLiteral("Every state the screens tool knows.")});
  parser.addOption({QStringLiteral("only"), QStringLiteral("Only states whose name contains TEXT."),
                    QStringLiteral("TEXT")});
  parser.addOption({QStringLiteral("language"), QStringLiteral("The window's language (default en)."),
                    QStringLiteral("L"), QStringLiteral("en")});
  parser.addOption({QStringLiteral("chat"),
                    QStringLiteral("Instead of the idle states: the chat page over N stored messages, opened and scrolled."),
                    QStringLiteral("N")});
  parser.addOption(
      {QStringLiteral("typing"),
       QStringLiteral("Instead of the idle states: N keys typed into the chat input and the help page's "
                      "description holding long texts, against a bare QPlainTextEdit."),
       QStringLiteral("N")});
  parser.process(application);
  if (parser.isSet(QStringLiteral("chat"))) return runChat(parser.value(QStringLiteral("chat")).toInt());
  if (parser.isSet(QStringLiteral("typing")))
    return runTyping(parser.value(QStringLiteral("typing")).toInt());

  Options options;
  options.measure = std::chrono::milliseconds(static_cast<long>(parser.value(QStringLiteral("seconds")).toDouble() * 1000));
  options.settle = std::chrono::milliseconds(static_cast<long>(parser.value(QStringLiteral("settle")).toDouble() * 1000));
  options.language = parser.value(QStringLiteral("language"));
  if (options.measure.count() <= 0) {
    std::fprintf(stderr, "quenvex-bench-ui: --seconds must be above 0\n");
    return 2;
  }

  std::printf("window 900x720 offscreen, real clock, %.1f s per state (settled %.1f s), language %s\n",
              double(options.measure.count()) / 1000, double(options.settle.count()) / 1000,
              qPrintable(options.language));
  std::printf("%-40s %-9s %9s %9s %7s %s\n", "state", "animated", "CPU-s/s", "paints/s", "target", "result");
  int missed = 0;
  for (const Shot& shot : registry()) {
    if (!selected(shot, parser.isSet(QStringLiteral("all")), parser.value(QStringLiteral("only")))) continue;
    const bool animated = isAnimated(shot);
    const IdleCost cost = measureShot(shot, options);
    const double target = targetOf(shot);
    const bool pass = cost.cpuSecondsPerSecond <= target;
    if (!pass) ++missed;
    std::printf("%-40s %-9s %9.4f %9.1f %7.2f %s\n", qPrintable(nameOf(shot)), animated ? "yes" : "no",
                cost.cpuSecondsPerSecond, cost.paintsPerSecond, target, pass ? "pass" : "FAIL");
    std::fflush(stdout);
  }
  return missed == 0 ? 0 : 1;
}

}  // namespace quenvex::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
  QApplication application(argc, argv);
  quenvex::ui::applyLook(application);
  return quenvex::bench::run(application);
}
