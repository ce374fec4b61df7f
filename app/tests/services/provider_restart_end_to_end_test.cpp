// One tunnel provider across restarts of the program, end to end: each start
// of the program (the host's window with the real libApp.so against the
// testbed, the scripted provider in its demo mode as the tunnel provider) is
// a child run of this test program, so that each is a new host process, as a
// person's next start is. Between them, the runtime folder goes through what
// scripts/run does before a start (testbed/run_runtime.py). Every wait also
// counts the provider processes of the run: never more than one.
#include <signal.h>

#include <filesystem>
#include <set>

#include <QProcess>

#include "netext/provider_process.h"
#include "start_end_to_end_fixture.h"
#include "testing/build_path.h"
#include "testing/proc_stat.h"
#include "testing/provider_processes.h"

namespace quenvex::app::test {
namespace {

using quenvex_test::running;

const char* const kChildSetting = "QUENVEX_PROVIDER_CHILD";
const char* const kExpectedProviderSetting = "QUENVEX_EXPECTED_PROVIDER";

bool isChild() { return qEnvironmentVariableIsSet(kChildSetting); }

// The runtime folder of the program's starts: one of the test's own, as
// scripts/run keeps one of its own (a child's XDG_RUNTIME_DIR is that one).
std::filesystem::path sessionRuntime() {
  const std::filesystem::path session(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString());
  return isChild() ? session : session / "provider-restart";
}
std::filesystem::path providerPidFile(const std::filesystem::path& runtime) {
  return runtime / "quenvex" / "provider.pid";
}

// Every live provider process started for `runtime`'s pid file.
std::set<pid_t> providersOf(const std::filesystem::path& runtime) {
  return quenvex_test::providers_started_with(providerPidFile(runtime));
}

class ProviderRestartEndToEnd : public StartEndToEnd {
 protected:
  void TearDown() override {
    // A provider left by a failed case would outlive the test; a child's
    // provider is left to the case that runs it.
    if (!isChild()) {
      for (pid_t pid : providersOf(sessionRuntime())) ::kill(pid, SIGKILL);
    }
    StartEndToEnd::TearDown();
  }

  // The account (and its stored session) of one start is there for the next.
  bool startsTheFakeAfresh() const override { return false; }

  // waitFor, counting the run's providers at every turn.
  bool waitCounting(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    return waitFor(
        [&] {
          mostProviders_ = std::max(mostProviders_, providersOf(sessionRuntime()).size());
          return done();
        },
        limit);
  }

  // The program's home page, signing a new account in when the session is
  // not stored yet.
  void reachHome(QWidget& window) {
    ASSERT_TRUE(waitCounting(
        [&] {
          if (QWidget* skip = shown(window, "intro_skip")) QTest::mouseClick(skip, Qt::LeftButton);
          return shown(window, "auth_page") || shown(window, "vpn_home_page");
        }))
        << "neither sign-in nor home";
    if (shown(window, "vpn_home_page")) return;
    auto storage = securestore::SecureStorage::defaultInstance();
    const auto secret = engine::test::runTask(storage->read(QStringLiteral("device_secret_v2")));
    ASSERT_TRUE(secret.has_value());
    const QString email = QStringLiteral("tunnel-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch());
    const QString password = QStringLiteral("correct horse 1");
    postToApi(QStringLiteral("/api/v1/auth/register"), {{"email", email}, {"password", password}}, *secret);
    postToApi(QStringLiteral("/api/v1/auth/verify-email"), {{"email", email}, {"code", fake_.lastCode(email)}},
              *secret);
    QTest::keyClicks(shown(window, "auth_email_field_input"), email);
    QTest::keyClicks(shown(window, "auth_password_field_input"), password);
    tap(shown(window, "auth_submit_button"));
    ASSERT_TRUE(waitCounting([&] { return shown(window, "vpn_home_page") != nullptr; }));
  }

  // A start of the program as a process of its own, running `childCase`.
  void runChild(const char* childCase, const QString& expectedProvider = {}) {
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=ProviderRestartEndToEnd.") + QString::fromLatin1(childCase)});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildSetting), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(sessionRuntime().string()));
    if (!expectedProvider.isEmpty()) environment.insert(QString::fromLatin1(kExpectedProviderSetting), expectedProvider);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    ASSERT_TRUE(child.waitForFinished(300000)) << childCase << " did not end";
    const std::string printed = child.readAll().toStdString();
    ASSERT_EQ(child.exitCode(), 0) << childCase << ":\n" << printed;
    ASSERT_NE(printed.find("[  PASSED  ] 1 test"), std::string::npos) << childCase << ":\n" << printed;
  }

  // What scripts/run does to its runtime folder before a start: "prepare",
  // or "reset" for --reset.
  static void scriptsRunRuntime(const char* action) {
    QProcess script;
    script.setProgram(QStringLiteral(QUENVEX_PYTHON3));
    script.setArguments({QString::fromStdString(quenvex_test::build_path(RUN_RUNTIME_SCRIPT)),
                         QString::fromLatin1(action), QString::fromStdString(sessionRuntime().string())});
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start();
    ASSERT_TRUE(script.waitForFinished(60000)) << action << " did not end";
    ASSERT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
  }
  // scripts/run's runtime folder as it makes it before a start.
  static void makeSessionRuntime() {
    std::filesystem::create_directories(sessionRuntime());
    std::filesystem::permissions(sessionRuntime(), std::filesystem::perms::owner_all);
  }

  std::size_t mostProviders_ = 0;
};

// ---- Children: one start of the program each ----

TEST_F(ProviderRestartEndToEnd, ChildConnectsAndQuits) {
  if (!isChild()) GTEST_SKIP() << "a start of the program, run by the cases below";
  auto program = startProgram();
  ASSERT_TRUE(program);
  QWidget& window = *program->window;
  reachHome(window);
  ASSERT_TRUE(waitCounting([&] { return statusLine(window) == QStringLiteral("SECURE YOUR CONNECTION"); }));
  tap(shown(window, "home_connect_button"));
  EXPECT_TRUE(waitCounting([&] { return statusLine(window) == QStringLiteral("CONNECTION SECURED"); }))
      << "not connected; the status reads " << statusLine(window).toStdString();
  EXPECT_LE(mostProviders_, 1u) << "a second provider";
  program.reset();  // the window closes; the process ends as the program's does
}

TEST_F(ProviderRestartEndToEnd, ChildFindsTheTunnelAndDisconnects) {
  if (!isChild()) GTEST_SKIP() << "a start of the program, run by the cases below";
  auto program = startProgram();
  ASSERT_TRUE(program);
  QWidget& window = *program->window;
  reachHome(window);
  EXPECT_TRUE(waitCounting([&] { return statusLine(window) == QStringLiteral("CONNECTION SECURED"); }))
      << "the running tunnel is not followed; the status reads " << statusLine(window).toStdString();
  const auto provider = netext::lockHolder(providerPidFile(sessionRuntime()));
  EXPECT_EQ(provider ? QString::number(*provider) : QString(), qEnvironmentVariable(kExpectedProviderSetting))
      << "not the provider of the last start";

  tap(shown(window, "home_connect_button"));
  EXPECT_TRUE(waitCounting([&] { return statusLine(window) == QStringLiteral("SECURE YOUR CONNECTION"); }))
      << "not disconnected; the status reads " << statusLine(window).toStdString();
  EXPECT_TRUE(waitCounting([] { return providersOf(sessionRuntime()).empty(); }))
      << "Disconnect left the provider running";
  EXPECT_LE(mostProviders_, 1u) << "a second provider";
  program.reset();
}

// ---- The cases ----

TEST_F(ProviderRestartEndToEnd, TheNextStartFollowsTheTunnelItsProviderKeptAndDisconnectStopsIt) {
  if (isChild()) GTEST_SKIP();
  makeSessionRuntime();
  runChild("ChildConnectsAndQuits");
  const auto provider = netext::lockHolder(providerPidFile(sessionRuntime()));
  ASSERT_TRUE(provider) << "no provider after quitting while connected";
  EXPECT_EQ(providersOf(sessionRuntime()), std::set<pid_t>{*provider}) << "the tunnel outlives the program";

  scriptsRunRuntime("prepare");
  makeSessionRuntime();
  EXPECT_EQ(providersOf(sessionRuntime()), std::set<pid_t>{*provider});
  runChild("ChildFindsTheTunnelAndDisconnects", QString::number(*provider));
  EXPECT_TRUE(providersOf(sessionRuntime()).empty());
}

TEST_F(ProviderRestartEndToEnd, ResetStopsTheRunningProviderBeforeForgettingItsFolder) {
  if (isChild()) GTEST_SKIP();
  makeSessionRuntime();
  runChild("ChildConnectsAndQuits");
  const auto provider = netext::lockHolder(providerPidFile(sessionRuntime()));
  ASSERT_TRUE(provider) << "no provider after quitting while connected";

  scriptsRunRuntime("reset");
  EXPECT_FALSE(running(*provider)) << "--reset left the provider running";
  EXPECT_TRUE(providersOf(sessionRuntime()).empty());
  EXPECT_FALSE(std::filesystem::exists(sessionRuntime())) << "the runtime folder is forgotten";
}

}  // namespace
}  // namespace quenvex::app::test
