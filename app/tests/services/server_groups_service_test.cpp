// The server directory: QVSG decryption against independently made files,
// the load order of asset and cache, and the mirror walk on a scripted client
// and a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <map>
#include <vector>

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "qt_test_support.h"
#include "services/app_settings.h"
#include "services/clock.h"
#include "services/dev_log.h"
#include "services/direct_https.h"
#include "services/server_groups_service.h"

// Readable failures: gtest finds this through QString's (global) namespace.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quenvex::app {
namespace {

using engine::test::drainEvents;
using engine::test::runTask;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// kKey seals every known answer below. kOtherKey is a different key of the same length, for the
// wrong-key case.
constexpr const char* kKey = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
constexpr const char* kOtherKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Made with python3's cryptography (AESGCM) under kKey, nonce = 12 times the
// given byte, additional data = the first 8 bytes:
//   head = b"QVSG" + struct.pack(">I", version); nonce = bytes([n]) * 12
//   file = head + nonce + AESGCM(key).encrypt(nonce, plaintext, head)
struct KnownAnswer {
  // name labels the trace and hex is a whole file. version and plaintext are what decryption must
  // return.
  const char* name;
  const char* hex;
  std::uint32_t version;
  QByteArray plaintext;
};
// nonce 05
constexpr const char* kAssetV5 =
    "51565347000000050505050505050505050505056e8aa6c665fbd63d952f8af74c59ad0c74a9be5ff9fb3e8fde8610cf1d3e11f4"
    "c21c";
// nonce 07
constexpr const char* kCacheV7 =
    "515653470000000707070707070707070707070751eee43c287255a7cfb8b6016b8df4aa3fbd9895c89da1189497002b2181a586"
    "ba06";
// nonce 03
constexpr const char* kCacheV3 =
    "515653470000000303030303030303030303030346b1dcb690b66aaebd6f608d7799f42579d27406c5d77f08634efaad162fcc6"
    "e";
// nonce 08
constexpr const char* kMirrorV8 =
    "51565347000000080808080808080808080808080ee77d0dc3271ff875ffb8affcb4dda963b44112ab8f8f758e048c6aa4ededc8"
    "2e55d"
    "3394568051fd1634b347e4154963ccd7af3df9db5b4b24fce6130c66dec2ed1eed7";
// nonce 01, empty plaintext: 36 bytes
constexpr const char* kEmptyV1 = "5156534700000001010101010101010101010101acb11fc21f3201abe6a3c61797072c98";
// nonce 09, plaintext b"[\xff\xfe]"
constexpr const char* kNotUtf8V9 =
    "5156534700000009090909090909090909090909a19bf8642334486cc84a33e3ea0dc83de9915f78";
// nonce 04
constexpr const char* kThreeGroupsV4 =
    "51565347000000040404040404040404040404047b8dd29f3319b69c7dcbb143a9b4fd63300b40e3fa7c9cbc0311acf1d33588db"
    "abc1391"
    "0f8ab8d79b078d78e6307d2b3311dc26592989785792a1fe905b3018f52a75fc25aae719355ba67c3bbc158d1351f5a3df2ca07c"
    "0cce38b"
    "7092e97e155aaae342f6163c8bd1e8c73ff9";
// nonce 0f, version 2^32 - 1
constexpr const char* kMaxVersion =
    "51565347ffffffff0f0f0f0f0f0f0f0f0f0f0f0f6c94916719d4071e26530c4e14399e465e2d45616870833e25803299052e45e"
    "4";

// Both texts are 18 bytes, which is the "len=18" in the init lines.
const QByteArray kAssetText = R"([{"name":"asset"}])";
const QByteArray kCacheText = R"([{"name":"cache"}])";
const QByteArray kMirrorText = R"([{"name":"mirror","servers":[{"host":"127.0.0.2"}]}])";
// The last id does not fit a signed 64-bit integer. The per-group tests expect it unchanged, so
// groups are split without rewriting their numbers.
const QByteArray kThreeGroupsText =
    R"([{"name":"a","servers":[]},{"name":"b","servers":[1]},{"name":"c","id":12345678901234567890}])";

QByteArray file(const char* hex) { return QByteArray::fromHex(hex); }

// Takes the bytes by value, so the caller's copy stays intact.
QByteArray withByte(QByteArray bytes, qsizetype at, char value) {
  bytes[at] = value;
  return bytes;
}

// Flips the lowest bit of one byte, which is the smallest change that must break authentication.
QByteArray flipped(QByteArray bytes, qsizetype at) { return withByte(bytes, at, char(bytes.at(at) ^ 0x01)); }

const QString kMirrorA = QStringLiteral("https://mirror-a.test/cfg.enc");
const QString kMirrorB = QStringLiteral("https://mirror-b.test/cfg.enc");

// Mirrors on a script: each address answers with a status and body, fails,
// or stays silent until the test ends. Answers come from the event loop, as
// a real network's would.
class ScriptedHttps final : public DirectHttps {
 public:
  // A Script is one of three kinds. Answer returns status and body, Failure throws with the error
  // text, and Silent never answers until releaseHeld.
  struct Script {
    enum class Kind { Answer, Failure, Silent } kind = Kind::Answer;
    HttpsAnswer answer;
    QString error;
  };

  void answer(const QString& url, int status, QByteArray body) {
    scripts_[url] = {Script::Kind::Answer, {status, std::move(body)}, {}};
  }
  void fail(const QString& url, QString error) {
    scripts_[url] = {Script::Kind::Failure, {}, std::move(error)};
  }
  void silence(const QString& url) { scripts_[url] = {Script::Kind::Silent, {}, {}}; }

  QStringList requested;
  std::vector<std::chrono::milliseconds> limits;

  // Records each address and time limit in call order. An unscripted address answers 404 with an
  // empty body. A silent one parks its coroutine, then throws once released. The zero sleep makes
  // every other answer arrive through the event loop rather than inside the call.
  QCoro::Task<HttpsAnswer> get(QUrl url, std::chrono::milliseconds limit) override {
    requested.append(url.toString());
    limits.push_back(limit);
    const auto found = scripts_.find(url.toString());
    const Script script =
        found == scripts_.end() ? Script{Script::Kind::Answer, {404, {}}, {}} : found->second;
    if (script.kind == Script::Kind::Silent) {
      Held held{this};
      co_await held;
      throw DirectHttpsException(QStringLiteral("released at the end of the test"));
    }
    co_await QCoro::sleepFor(0ms);
    if (script.kind == Script::Kind::Failure) throw DirectHttpsException(script.error);
    co_return script.answer;
  }

  // The service is expected to use only get, so any post fails.
  QCoro::Task<HttpsAnswer> post(QUrl, HttpHeaders, QByteArray, std::chrono::milliseconds) override {
    throw DirectHttpsException(QStringLiteral("mirrors are only read"));
  }

  // Lets silent requests end, so that none outlives the test.
  void releaseHeld() {
    // Empties held_ before resuming, so no resumed coroutine runs while the list is being walked.
    for (auto waiting : std::exchange(held_, {})) waiting.resume();
  }

 private:
  // Never ready, so awaiting it always stores the handle for releaseHeld.
  struct Held {
    ScriptedHttps* https;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { https->held_.push_back(handle); }
    void await_resume() const noexcept {}
  };

  std::map<QString, Script> scripts_;
  std::vector<std::coroutine_handle<>> held_;
};

class ServerGroupsTest : public testing::Test {
 protected:
  // Log lines are filtered to ServerGroupsService, so the expectations see only the service's own
  // messages.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath(QStringLiteral("assets"));
    assetPath = dir_.filePath(QStringLiteral("assets/server_groups.enc"));
    cachePath = dir_.filePath(QStringLiteral("data/quenvex/server_groups.enc"));
    setLogSink([this](const LogRecord& record) {
      if (record.logger == QStringLiteral("ServerGroupsService")) lines.append(record.message);
    });
  }

  // Releases silent requests before draining events, so their coroutines end and throw while the
  // fixture still exists.
  void TearDown() override {
    https->releaseHeld();
    drainEvents();
    setLogSink({});
  }

  // Every service gets the two mirrors in A, B order, the scripted client and the manual clock.
  // Only the key text varies.
  ServerGroupsService::Config config(QString keyHex = QString::fromLatin1(kKey)) {
    ServerGroupsService::Config c;
    c.keyHex = std::move(keyHex);
    c.mirrors = {QUrl(kMirrorA), QUrl(kMirrorB)};
    c.assetPath = assetPath;
    c.cachePath = cachePath;
    c.https = https;
    c.clock = &clock;
    return c;
  }

  // Creates parent folders first, because the cache path sits two levels deep. A failed ASSERT
  // returns from this helper only.
  static void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
  }

  // An unreadable or missing file reads as empty.
  static QByteArray read(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }

  // Runs init to completion through runTask, wrapped in a task that yields a value.
  static void init(ServerGroupsService& service) {
    auto loaded = [](ServerGroupsService& s) -> QCoro::Task<bool> {
      co_await s.init();
      co_return true;
    };
    runTask(loaded(service));
  }

  QTemporaryDir dir_;
  QString assetPath;
  QString cachePath;
  QStringList lines;
  ManualClock clock;
  std::shared_ptr<ScriptedHttps> https = std::make_shared<ScriptedHttps>();
};

// --- Decryption ---------------------------------------------------------

TEST_F(ServerGroupsTest, DecryptsFilesMadeByAnIndependentImplementation) {
  // The highest version checks that all four version bytes are read as unsigned.
  const KnownAnswer cases[] = {
      {"asset v5", kAssetV5, 5, kAssetText},
      {"cache v7", kCacheV7, 7, kCacheText},
      {"mirror v8", kMirrorV8, 8, kMirrorText},
      {"empty ciphertext, 36 bytes", kEmptyV1, 1, ""},
      {"three groups", kThreeGroupsV4, 4, kThreeGroupsText},
      {"highest version", kMaxVersion, 0xffffffffu, R"([{"name":"max"}])"},
  };
  ServerGroupsService service(config());
  for (const KnownAnswer& known : cases) {
    SCOPED_TRACE(known.name);
    // No init is needed for tryDecrypt. The empty log afterwards shows that successful decryption
    // logs nothing.
    const std::optional<ServerDirectory> directory = service.tryDecrypt(file(known.hex));
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->version, known.version);
    EXPECT_EQ(directory->json, QString::fromUtf8(known.plaintext));
  }
  // The 36 bytes are 4 magic, 4 version and 12 nonce, plus the 16-byte GCM tag of an empty
  // ciphertext. This is the smallest valid file.
  EXPECT_EQ(file(kEmptyV1).size(), 36);
  EXPECT_THAT(lines, ElementsAre());
}

TEST_F(ServerGroupsTest, KeyTextIsTrimmedAndReadInEitherCase) {
  // Surrounding whitespace and upper-case digits must still give the same key.
  ServerGroupsService service(config(QStringLiteral("  \t") + QString::fromLatin1(kKey).toUpper() + "\n"));
  const std::optional<ServerDirectory> directory = service.tryDecrypt(file(kAssetV5));
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->json, QString::fromUtf8(kAssetText));
}

TEST_F(ServerGroupsTest, RejectsEveryDamagedFileWithOneDecryptErrorLine) {
  const QByteArray v5 = file(kAssetV5);
  struct Case {
    const char* name;
    QByteArray bytes;
    QString key;
    QString error;
  };
  const QString key = QString::fromLatin1(kKey);
  const QString authentication = QStringLiteral("authentication failed");
  // The cases fix the order of checks. The magic comes first, so 7 bytes starting "QVSG" are "not
  // a QVSG file". Length comes next: 35 bytes give "file too short". Changing any header, nonce,
  // ciphertext or tag byte fails authentication. v5 with its last byte cut is still over 36 bytes,
  // so it also fails authentication rather than length.
  const Case cases[] = {
      {"empty file", {}, key, "not a QVSG file"},
      {"magic without version", "QVSG\0\0\0", key, "not a QVSG file"},
      {"wrong magic", withByte(v5, 0, 'q'), key, "not a QVSG file"},
      {"35 bytes with the magic", file(kEmptyV1).left(35), key, "file too short (35 bytes)"},
      {"raised version byte", withByte(v5, 7, 6), key, authentication},
      {"changed magic-adjacent version byte", flipped(v5, 4), key, authentication},
      {"changed nonce", flipped(v5, 8), key, authentication},
      {"changed ciphertext", flipped(v5, 20), key, authentication},
      {"changed tag", flipped(v5, v5.size() - 1), key, authentication},
      {"tag cut off", v5.left(v5.size() - 1), key, authentication},
      {"empty ciphertext, wrong tag", flipped(file(kEmptyV1), 35), key, authentication},
      {"another key", v5, QString::fromLatin1(kOtherKey), authentication},
      {"key of 63 digits", v5, key.left(63), "key is not 64 hex digits"},
      {"key of 66 digits", v5, key + "00", "key is not 64 hex digits"},
      {"key with a non-hex digit", v5, QStringLiteral("zz") + key.mid(2), "key is not 64 hex digits"},
      {"empty key", v5, QString(), "key is not 64 hex digits"},
      {"plaintext not UTF-8", file(kNotUtf8V9), key, "plaintext is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    // A new service per case, since the key is part of the config.
    ServerGroupsService service(config(c.key));
    EXPECT_FALSE(service.tryDecrypt(c.bytes));
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("[server-groups] decrypt error: ") + c.error));
  }
}

// --- First load -----------------------------------------------------------

TEST_F(ServerGroupsTest, NewerCacheReplacesTheAsset) {
  // A v7 cache beats a v5 asset, so the cache's text is loaded.
  write(assetPath, file(kAssetV5));
  write(cachePath, file(kCacheV7));
  ServerGroupsService service(config());
  init(service);
  EXPECT_EQ(service.currentVersion(), 7);
  EXPECT_EQ(service.serverGroupsJson(), QString::fromUtf8(kCacheText));
  EXPECT_THAT(lines, ElementsAre("[server-groups] init done version=7 len=18"));
}

// The cache's header says version 3, below the asset's 5. The service drops it on the header
// alone, so the broken tag is never checked.
TEST_F(ServerGroupsTest, OlderCacheIsIgnoredWithoutDecryptingIt) {
  write(assetPath, file(kAssetV5));
  // Were this decrypted, its broken tag would be logged.
  write(cachePath, flipped(file(kCacheV3), file(kCacheV3).size() - 1));
  ServerGroupsService service(config());
  init(service);
  EXPECT_EQ(service.currentVersion(), 5);
  EXPECT_EQ(service.serverGroupsJson(), QString::fromUtf8(kAssetText));
  EXPECT_THAT(lines, ElementsAre("[server-groups] init done version=5 len=18"));
}

// Version byte 9 wins the comparison, but then fails authentication. The asset stays in use, and
// the cache file is left on disk unchanged.
TEST_F(ServerGroupsTest, CacheWithAHandRaisedVersionIsDroppedAndLeftInPlace) {
  write(assetPath, file(kAssetV5));
  const QByteArray raised = withByte(file(kCacheV7), 7, 9);
  write(cachePath, raised);
  ServerGroupsService service(config());
  init(service);
  EXPECT_EQ(service.currentVersion(), 5);
  EXPECT_EQ(service.serverGroupsJson(), QString::fromUtf8(kAssetText));
  EXPECT_THAT(lines, ElementsAre("[server-groups] decrypt error: authentication failed",
                                 "[server-groups] init done version=5 len=18"));
  EXPECT_EQ(read(cachePath), raised);
}

// A missing asset only logs. The cache is still read and loaded.
TEST_F(ServerGroupsTest, CacheAloneLoadsWhenTheAssetIsMissing) {
  write(cachePath, file(kCacheV3));
  ServerGroupsService service(config());
  init(service);
  EXPECT_EQ(service.currentVersion(), 3);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("[server-groups] asset load failed: ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "[server-groups] init done version=3 len=16");
}

// A broken asset logs both the decrypt error and its own line before the cache loads.
TEST_F(ServerGroupsTest, BrokenAssetIsLoggedAndTheCacheStillLoads) {
  write(assetPath, flipped(file(kAssetV5), 20));
  write(cachePath, file(kCacheV3));
  ServerGroupsService service(config());
  init(service);
  EXPECT_EQ(service.currentVersion(), 3);
  EXPECT_THAT(lines, ElementsAre("[server-groups] decrypt error: authentication failed",
                                 "[server-groups] bundled asset failed to decrypt",
                                 "[server-groups] init done version=3 len=16"));
}

// With nothing to load, the service still becomes ready, with version -1 and no directory text. No
// cache file is created.
TEST_F(ServerGroupsTest, NothingLoadedLeavesNoDirectory) {
  ServerGroupsService service(config());
  init(service);
  EXPECT_TRUE(service.isReady());
  EXPECT_EQ(service.currentVersion(), -1);
  EXPECT_FALSE(service.serverGroupsJson());
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("[server-groups] asset load failed: "));
  EXPECT_EQ(lines[1], "[server-groups] init done version=-1 len=0");
  EXPECT_FALSE(QFile::exists(cachePath)) << "the cache only receives downloads";
}

// A folder at the cache path makes the read fail. This is logged, and the asset stays loaded.
TEST_F(ServerGroupsTest, UnreadableCacheIsLoggedAndTheAssetKept) {
  write(assetPath, file(kAssetV5));
  QDir().mkpath(cachePath);  // a folder where the file should be
  ServerGroupsService service(config());
  init(service);
  EXPECT_EQ(service.currentVersion(), 5);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("[server-groups] cache read failed: ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "[server-groups] init done version=5 len=18");
}

// ready() is created before init(), then both are awaited, and init runs once more. The single
// "init done" line shows that every caller shared one load.
TEST_F(ServerGroupsTest, InitAndReadyShareOneLoad) {
  write(assetPath, file(kAssetV5));
  ServerGroupsService service(config());
  auto all = [](ServerGroupsService& s) -> QCoro::Task<bool> {
    QCoro::Task<void> first = s.ready();
    QCoro::Task<void> second = s.init();
    co_await second;
    co_await first;
    co_await s.init();
    co_return s.isReady();
  };
  EXPECT_TRUE(runTask(all(service)));
  EXPECT_THAT(lines, ElementsAre("[server-groups] init done version=5 len=18"));
}

// --- Remote refresh ---------------------------------------------------------

TEST_F(ServerGroupsTest, MissingFirstMirrorThenNewerSecondIsAppliedAndCached) {
  // The refresh runs on a fresh service. The log shows it performed init itself before asking the
  // mirrors. Each request carries a 10000 ms limit.
  write(assetPath, file(kAssetV5));
  https->answer(kMirrorA, 404, "not here");
  https->answer(kMirrorB, 200, file(kMirrorV8));
  ServerGroupsService service(config());
  EXPECT_TRUE(runTask(service.refreshFromRemote()));
  EXPECT_EQ(service.currentVersion(), 8);
  EXPECT_EQ(service.serverGroupsJson(), QString::fromUtf8(kMirrorText));
  EXPECT_EQ(read(cachePath), file(kMirrorV8));
  EXPECT_THAT(https->requested, ElementsAre(kMirrorA, kMirrorB));
  EXPECT_THAT(https->limits, ElementsAre(10'000ms, 10'000ms));
  EXPECT_THAT(lines, ElementsAre("[server-groups] init done version=5 len=18",
                                 "[server-groups] " + kMirrorA + " status=404",
                                 "[server-groups] applied version 8 from " + kMirrorB));

  // The next start finds the download in the cache.
  lines.clear();
  // A new service on the same paths loads the cached version 8 over the v5 asset.
  ServerGroupsService restarted(config());
  init(restarted);
  EXPECT_EQ(restarted.currentVersion(), 8);
  EXPECT_EQ(restarted.serverGroupsJson(), QString::fromUtf8(kMirrorText));
}

// A mirror serving a version equal to or below the current one ends the walk. The refresh returns
// false, mirror B is not requested, and nothing is cached.
TEST_F(ServerGroupsTest, VersionNotNewerStopsBeforeTheNextMirror) {
  struct Case {
    const char* name;
    const char* served;
    const char* line;
  };
  const Case cases[] = {
      {"equal", kAssetV5, "version 5 not newer than 5"},
      {"older", kCacheV3, "version 3 not newer than 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    https->requested.clear();
    write(assetPath, file(kAssetV5));
    https->answer(kMirrorA, 200, file(c.served));
    https->answer(kMirrorB, 200, file(kMirrorV8));
    ServerGroupsService service(config());
    init(service);
    EXPECT_FALSE(runTask(service.refreshFromRemote()));
    EXPECT_EQ(service.currentVersion(), 5);
    EXPECT_THAT(https->requested, ElementsAre(kMirrorA));
    EXPECT_THAT(lines, ElementsAre("[server-groups] init done version=5 len=18",
                                   "[server-groups] " + kMirrorA + ": " + c.line));
    EXPECT_FALSE(QFile::exists(cachePath));
  }
}

// Mirror A never answers, so only the clock ends its request.
TEST_F(ServerGroupsTest, SilentMirrorIsAbandonedAfterTenSecondsAndTheNextTried) {
  write(assetPath, file(kAssetV5));
  https->silence(kMirrorA);
  https->answer(kMirrorB, 200, file(kMirrorV8));
  ServerGroupsService service(config());
  init(service);
  QCoro::Task<bool> refresh = service.refreshFromRemote();
  // Lets the request start and its time limit be armed before the clock moves.
  drainEvents();
  // At 9999 ms the limit has not passed. Only mirror A has been asked, and the refresh is still
  // pending.
  clock.advance(9'999ms);
  drainEvents();
  EXPECT_THAT(https->requested, ElementsAre(kMirrorA));
  EXPECT_FALSE(refresh.isReady());

  // The last millisecond reaches 10000 ms, so A is abandoned and B is tried.
  clock.advance(1ms);
  EXPECT_TRUE(runTask(std::move(refresh)));
  EXPECT_EQ(service.currentVersion(), 8);
  EXPECT_THAT(https->requested, ElementsAre(kMirrorA, kMirrorB));
  EXPECT_THAT(lines, ElementsAre("[server-groups] init done version=5 len=18",
                                 "[server-groups] " + kMirrorA + " failed: timed out after 10000 ms",
                                 "[server-groups] applied version 8 from " + kMirrorB));
  // No timer remains, so the limit for the answered request was cancelled.
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ServerGroupsTest, FirstMirrorFaultsFallThroughToTheSecond) {
  struct Case {
    const char* name;
    std::function<void(ScriptedHttps&)> scriptA;
    QStringList expectedLines;
  };
  // Each fault on mirror A must be logged and the walk must move to B. A "newer but too short"
  // file has a v8 header but only 35 bytes. The body limit is 4 × 1024 × 1024 = 4194304 bytes, and
  // the v8 file plus 4 MiB of filler exceeds it.
  const Case cases[] = {
      {"network failure",
       [](ScriptedHttps& h) { h.fail(kMirrorA, "Connection refused"); },
       {"[server-groups] " + kMirrorA + " failed: Connection refused"}},
      {"server error",
       [](ScriptedHttps& h) { h.answer(kMirrorA, 500, "boom"); },
       {"[server-groups] " + kMirrorA + " status=500"}},
      {"redirect",
       [](ScriptedHttps& h) { h.answer(kMirrorA, 302, {}); },
       {"[server-groups] " + kMirrorA + " status=302"}},
      {"not a directory",
       [](ScriptedHttps& h) { h.answer(kMirrorA, 200, "<html>"); },
       {"[server-groups] " + kMirrorA + ": not a server-groups blob"}},
      {"fails to authenticate",
       [](ScriptedHttps& h) { h.answer(kMirrorA, 200, flipped(file(kMirrorV8), 30)); },
       {"[server-groups] decrypt error: authentication failed",
        "[server-groups] " + kMirrorA + ": decrypt failed"}},
      {"newer but too short",
       [](ScriptedHttps& h) { h.answer(kMirrorA, 200, file(kMirrorV8).left(35)); },
       {"[server-groups] decrypt error: file too short (35 bytes)",
        "[server-groups] " + kMirrorA + ": decrypt failed"}},
      {"body over 4 MiB",
       [](ScriptedHttps& h) { h.answer(kMirrorA, 200, file(kMirrorV8) + QByteArray(4 * 1024 * 1024, 'x')); },
       {"[server-groups] " + kMirrorA + " failed: answer body over 4194304 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    // Removes the previous case's download, so init loads the v5 asset again.
    QFile::remove(cachePath);
    write(assetPath, file(kAssetV5));
    c.scriptA(*https);
    https->answer(kMirrorB, 200, file(kMirrorV8));
    ServerGroupsService service(config());
    init(service);
    // Drops the init line, so only the refresh's lines are compared.
    lines.clear();
    EXPECT_TRUE(runTask(service.refreshFromRemote()));
    EXPECT_EQ(service.currentVersion(), 8);
    EXPECT_EQ(read(cachePath), file(kMirrorV8));
    QStringList expected = c.expectedLines;
    expected.append("[server-groups] applied version 8 from " + kMirrorB);
    EXPECT_EQ(lines, expected);
  }
}

// Mirror A fails and mirror B's file is not UTF-8. The refresh returns false, with v5 still loaded
// and no cache written.
TEST_F(ServerGroupsTest, NoMirrorSucceedingKeepsEverything) {
  write(assetPath, file(kAssetV5));
  https->fail(kMirrorA, "Host not found");
  https->answer(kMirrorB, 200, file(kNotUtf8V9));
  ServerGroupsService service(config());
  EXPECT_FALSE(runTask(service.refreshFromRemote()));
  EXPECT_EQ(service.currentVersion(), 5);
  EXPECT_EQ(service.serverGroupsJson(), QString::fromUtf8(kAssetText));
  EXPECT_FALSE(QFile::exists(cachePath));
  EXPECT_THAT(lines, ElementsAre("[server-groups] init done version=5 len=18",
                                 "[server-groups] " + kMirrorA + " failed: Host not found",
                                 "[server-groups] decrypt error: plaintext is not UTF-8",
                                 "[server-groups] " + kMirrorB + ": decrypt failed"));
}

// A file named "data" blocks creating the cache folder. The download is still applied in memory
// and the walk stops at A, with only a logged write failure.
TEST_F(ServerGroupsTest, CacheWriteFailureIsLoggedAndChangesNothingElse) {
  write(assetPath, file(kAssetV5));
  write(dir_.filePath("data"), "a file where the cache folder should be");
  https->answer(kMirrorA, 200, file(kMirrorV8));
  ServerGroupsService service(config());
  init(service);
  lines.clear();
  EXPECT_TRUE(runTask(service.refreshFromRemote()));
  EXPECT_EQ(service.currentVersion(), 8);
  EXPECT_EQ(service.serverGroupsJson(), QString::fromUtf8(kMirrorText));
  EXPECT_THAT(https->requested, ElementsAre(kMirrorA));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("[server-groups] cache write failed: ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "[server-groups] applied version 8 from " + kMirrorA);
}

TEST_F(ServerGroupsTest, ANewerDownloadReplacesTheCacheWhole) {
  write(assetPath, file(kAssetV5));
  // The old cache is 1000 bytes longer than the download, so any leftover tail would show.
  write(cachePath, file(kCacheV7) + QByteArray(1000, 'z'));  // longer than what replaces it
  https->answer(kMirrorA, 200, file(kMirrorV8));
  ServerGroupsService service(config());
  EXPECT_TRUE(runTask(service.refreshFromRemote()));
  EXPECT_EQ(read(cachePath), file(kMirrorV8));
  // Only the cache file remains in its folder after the replace.
  EXPECT_EQ(QDir(QFileInfo(cachePath).absolutePath()).entryList(QDir::Files),
            QStringList{"server_groups.enc"});
}

// --- One group per element --------------------------------------------------

TEST_F(ServerGroupsTest, IndividualGroupsFollowTheRandomSource) {
  // randomBelow is scripted to return the queued values and record each bound it receives.
  write(assetPath, file(kThreeGroupsV4));
  std::deque<std::uint32_t> script;
  std::vector<std::uint32_t> bounds;
  ServerGroupsService::Config c = config();
  c.randomBelow = [&](std::uint32_t bound) {
    bounds.push_back(bound);
    const std::uint32_t next = script.front();
    script.pop_front();
    return next;
  };
  ServerGroupsService service(std::move(c));
  init(service);

  const QString a = R"([{"name":"a","servers":[]}])";
  const QString b = R"([{"name":"b","servers":[1]}])";
  const QString cc = R"([{"name":"c","id":12345678901234567890}])";
  // Fisher-Yates from the back: swap(2, r(3)), then swap(1, r(2)).
  script = {2, 1};
  EXPECT_THAT(service.individualGroupJsons(), ElementsAre(a, b, cc));
  script = {0, 0};
  EXPECT_THAT(service.individualGroupJsons(), ElementsAre(b, cc, a));
  script = {1, 0};
  EXPECT_THAT(service.individualGroupJsons(), ElementsAre(cc, a, b));
  // Each call draws bound 3 and then bound 2.
  EXPECT_THAT(bounds, ElementsAre(3u, 2u, 3u, 2u, 3u, 2u));
}

// With the default random source, the order is free but each group must appear exactly once.
TEST_F(ServerGroupsTest, IndividualGroupsWithTheSystemRandomAreAPermutation) {
  write(assetPath, file(kThreeGroupsV4));
  ServerGroupsService service(config());
  init(service);
  EXPECT_THAT(service.individualGroupJsons(),
              UnorderedElementsAre(R"([{"name":"a","servers":[]}])", R"([{"name":"b","servers":[1]}])",
                                   R"([{"name":"c","id":12345678901234567890}])"));
}

// Text that is not a non-empty JSON array comes back as the only element, without calling
// randomBelow, which throws if used. With nothing loaded, the result is "[]".
TEST_F(ServerGroupsTest, IndividualGroupsOfNoListAreTheTextItself) {
  struct Case {
    const char* name;
    std::optional<QByteArray> plaintext;
    QString expected;
  };
  const Case cases[] = {
      {"nothing loaded", std::nullopt, "[]"},           {"empty array", "[]", "[]"}, {"empty text", "", ""},
      {"object", R"({"name":"a"})", R"({"name":"a"})"}, {"not JSON", "[{", "[{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(assetPath);
    ServerGroupsService::Config cfg = config();
    cfg.randomBelow = [](std::uint32_t) -> std::uint32_t { throw std::logic_error("no shuffle expected"); };
    ServerGroupsService service(std::move(cfg));
    if (c.plaintext) {
      const std::uint32_t version = 2;
      // Seals a version-2 file under kKey here, the same way sealedDirectory does, for plaintexts
      // that have no prepared file.
      const QByteArray head = QByteArray("QVSG") + QByteArray::fromHex("00000002");
      crypto::GcmNonce nonce{};
      nonce.fill(0x22);
      const std::optional<Bytes> key = decode_hex(kKey);
      crypto::AesKey aes{};
      std::copy(key->begin(), key->end(), aes.begin());
      const Bytes sealed =
          crypto::aes256gcm_seal(aes, nonce, as_bytes(std::string_view(head.constData(), head.size())),
                                 as_bytes(std::string_view(c.plaintext->constData(), c.plaintext->size())));
      write(assetPath,
            head + QByteArray(reinterpret_cast<const char*>(nonce.data()), nonce.size()) +
                QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size())));
      init(service);
      ASSERT_EQ(service.currentVersion(), version);
    }
    EXPECT_THAT(service.individualGroupJsons(), ElementsAre(c.expected));
  }
}

// --- Defaults ------------------------------------------------------------------

TEST_F(ServerGroupsTest, DefaultsComeFromTheSettingsAndTheDataFolder) {
  // Points the data folder at the temporary folder and restores the variable right after
  // fromSettings, before any expectation runs.
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", dir_.filePath("xdg").toUtf8());
  AppSettings settings;
  settings.directoryKeyHex = kKey;
  settings.mirrors = {QUrl(kMirrorB), QUrl(kMirrorA)};
  settings.assetsDir = dir_.filePath("bundle");
  // The mirrors keep the settings' order, B before A. The asset sits in assetsDir, the cache under
  // the data folder's "quenvex", and the download limit defaults to 10 seconds.
  const ServerGroupsService::Config c = ServerGroupsService::Config::fromSettings(settings);
  qputenv("XDG_DATA_HOME", savedData);
  EXPECT_EQ(c.keyHex, kKey);
  EXPECT_THAT(c.mirrors, ElementsAre(QUrl(kMirrorB), QUrl(kMirrorA)));
  EXPECT_EQ(c.assetPath, dir_.filePath("bundle/server_groups.enc"));
  EXPECT_EQ(c.cachePath, dir_.filePath("xdg/quenvex/server_groups.enc"));
  EXPECT_EQ(c.downloadLimit, 10'000ms);
}

}  // namespace
}  // namespace quenvex::app
