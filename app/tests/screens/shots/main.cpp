// quenvex-screens --out DIR [--only TEXT] [--shard K/N]: renders every screen
// in each of its states and in each language to
// DIR/<screen>-<state>-<language>.png, offscreen, on the fake host, in-memory
// stores and a fixed clock. --shard renders every N-th state from the K-th
// (counting from 0), so several processes can share the work.
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>

#include "offline_https.h"
#include "prefs/preferences.h"
#include "securestore/in_memory_secure_storage.h"
#include "services/app_state.h"
#include "services/host_channel.h"
#include "services/session_manager.h"
#include "shot.h"
#include "ui/style.h"

namespace quenvex::screens::shots {

namespace {

const char* const kLanguages[] = {"en", "es", "zh-Hans", "fa", "ru"};

void resetStores() {
  securestore::SecureStorage::setDefaultInstance(std::make_shared<securestore::InMemorySecureStorage>());
  prefs::Preferences::setDefaultInstance(std::make_shared<prefs::InMemoryPreferences>());
  app::DirectHttps::setDefaultInstance(std::make_shared<test::OfflineHttps>());
  app::AppState::instance().reset();
  app::SessionManager::instance().setOnSessionInvalidated({});
}

bool render(const Shot& shot, const QString& language, const QDir& out) {
  resetStores();
  app::ManualClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC));
  app::Clock::install(&clock);
  app::test::FakeHost host;
  app::HostChannels::install(&host);
  bool saved = false;
  {
    test::ScreenHarness harness(clock, QSize(900, 720));
    harness.setLanguage(language);
    ShotContext context{host, clock, harness};
    shot.run(context);
    harness.advance(std::chrono::milliseconds(400));  // let entry transitions end
    const QString name = QStringLiteral("%1-%2-%3.png").arg(shot.screen, shot.state, language);
    saved = harness.window()->grab().save(out.filePath(name));
    if (!saved) std::fprintf(stderr, "quenvex-screens: cannot write %s\n", qPrintable(out.filePath(name)));
  }
  // What the shot held waiting (a host call, a keychain read on the clock)
  // ends now and finds its screen gone, so nothing stays suspended. The
  // screens' own animations went with the window, so only such waits run.
  host.release(app::kVpnChannel, "httpRequest");
  for (int round = 0; round < 24 && clock.pendingTimers() > 0; ++round) {
    clock.advance(std::chrono::hours(1));
    test::ScreenHarness::pump();
  }
  app::HostChannels::install(nullptr);
  app::Clock::install(nullptr);
  return saved;
}

}  // namespace
}  // namespace quenvex::screens::shots

int main(int argc, char** argv) {
  using namespace quenvex::screens::shots;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
  QApplication application(argc, argv);
  quenvex::ui::applyLook(application);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Renders every screen state in every language to PNG files."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("DIR")});
  parser.addOption({QStringLiteral("only"), QStringLiteral("Only shots whose file name contains TEXT."),
                    QStringLiteral("TEXT")});
  parser.addOption({QStringLiteral("shard"), QStringLiteral("Only the K-th of N equal shares of the states."),
                    QStringLiteral("K/N")});
  parser.process(application);
  if (!parser.isSet(QStringLiteral("out"))) {
    std::fprintf(stderr, "quenvex-screens: --out DIR is required\n");
    return 2;
  }
  QDir out(parser.value(QStringLiteral("out")));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "quenvex-screens: cannot create %s\n", qPrintable(out.path()));
    return 1;
  }
  const QString only = parser.value(QStringLiteral("only"));
  qsizetype shard = 0;
  qsizetype shards = 1;
  if (parser.isSet(QStringLiteral("shard"))) {
    const QStringList parts = parser.value(QStringLiteral("shard")).split(QLatin1Char('/'));
    bool shardOk = false;
    bool shardsOk = false;
    if (parts.size() == 2) {
      shard = parts[0].toLongLong(&shardOk);
      shards = parts[1].toLongLong(&shardsOk);
    }
    if (!shardOk || !shardsOk || shards < 1 || shard < 0 || shard >= shards) {
      std::fprintf(stderr, "quenvex-screens: --shard wants K/N with 0 <= K < N\n");
      return 2;
    }
  }
  int written = 0;
  int failed = 0;
  qsizetype index = -1;
  for (const Shot& shot : registry()) {
    if (++index % shards != shard) continue;
    for (const char* language : kLanguages) {
      const QString lang = QString::fromLatin1(language);
      if (!only.isEmpty() && !QStringLiteral("%1-%2-%3").arg(shot.screen, shot.state, lang).contains(only)) continue;
      render(shot, lang, out) ? ++written : ++failed;
    }
  }
  std::printf("quenvex-screens: %d files in %s\n", written, qPrintable(out.absolutePath()));
  return failed == 0 ? 0 : 1;
}
