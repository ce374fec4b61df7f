// Activation as the installation check of the tunnel provider: one outcome
// per request, on the main thread, with the activator alive until then.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "qt_test_support.h"
#include "shell/system_extension_activator.h"
#include "testing/build_path.h"

namespace quenvex::shell {
namespace {

struct Outcome {
  std::optional<std::string> error;
  bool failed = false;
  bool onMainThread = false;
};

// Activates and drops the caller's reference at once, as the connect chain does.
std::vector<Outcome> activateAndForget(const std::filesystem::path& provider) {
  std::vector<Outcome> outcomes;
  std::weak_ptr<SystemExtensionActivator> watch;
  {
    auto activator = SystemExtensionActivator::create(
        [&](std::optional<std::string> error, bool failed) {
          outcomes.push_back({std::move(error), failed, engine::test::onMainThread()});
        },
        provider);
    activator->activate("vobu.run.quenvex.mac.tunnel");
    watch = activator;
  }
  EXPECT_FALSE(watch.expired()) << "the pending activator keeps itself alive";
  // The check may wait for the provider's --version: poll, with a guard against a hang.
  for (int round = 0; round < 2000 && outcomes.empty(); ++round) {
    engine::test::drainEvents();
    if (outcomes.empty()) QThread::msleep(5);
  }
  engine::test::drainEvents();
  EXPECT_TRUE(watch.expired()) << "released once it has reported";
  return outcomes;
}

TEST(SystemExtensionActivator, ReportsEachInstallationStateOnce) {
  QTemporaryDir dir;
  const std::filesystem::path base = dir.path().toStdString();
  std::ofstream(base / "not-executable") << "#!/bin/sh\n";
  std::filesystem::create_directory(base / "a-directory");
  ::chmod((base / "a-directory").c_str(), 0755);

  struct Case {
    const char* name;
    std::filesystem::path provider;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"installed", quenvex_test::build_path(FAKE_PROVIDER_PATH), std::nullopt},
      {"missing", base / "missing",
       "tunnel provider not installed: " + (base / "missing").string() + " is missing or not executable"},
      {"not executable", base / "not-executable",
       "tunnel provider not installed: " + (base / "not-executable").string() +
           " is missing or not executable"},
      {"a directory", base / "a-directory",
       "tunnel provider not installed: " + (base / "a-directory").string() + " is missing or not executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    const auto outcomes = activateAndForget(c.provider);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, c.error);
    EXPECT_EQ(outcomes[0].failed, c.error.has_value());
    EXPECT_TRUE(outcomes[0].onMainThread);
    const std::string line = c.error ? "[quenvex] [sysext] activation FAILED: " + *c.error + "\n"
                                     : "[quenvex] [sysext] activation finished result=0\n";
    EXPECT_EQ(log, line);  // same version: no replacement noted
  }
}

}  // namespace
}  // namespace quenvex::shell
