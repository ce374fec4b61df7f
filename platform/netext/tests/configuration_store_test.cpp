// The stored tunnel configuration: it round-trips, it is readable by its owner
// alone, and a save cut short at any point leaves the previous file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "netext/configuration_store.h"
#include "testing/test_run.h"

namespace quenvex::netext {
namespace {

class ConfigurationStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder. The store's file sits one folder below it, which the first
    // test never creates.
    dir_ = quenvex_test::make_temporary_folder("quenvex-store-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path file() const { return dir_ / "quenvex" / "tunnel-provider.json"; }

  std::filesystem::path dir_;
};

// groupsSize sets the size of the serverGroupsJson value; the kill test uses 1 << 20, so each save
// writes more than a mebibyte.
TunnelConfiguration configuration(const std::string& token, size_t groupsSize = 16) {
  return TunnelConfiguration{
      .protocolConfiguration =
          TunnelProviderProtocol{.providerBundleIdentifier = "vobu.run.quenvex.mac.tunnel",
                                 .serverAddress = "Quenvex",
                                 .providerConfiguration = {{"authToken", token},
                                                           {"serverGroupsJson", std::string(groupsSize, 'g')},
                                                           {"uuidHex", "ab"}}},
      .localizedDescription = "Quenvex",
      .enabled = true};
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info{};
  // A path that cannot be read gives 0, which matches no expected mode, so a missing file fails
  // the mode checks.
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST_F(ConfigurationStoreTest, NothingStoredGivesAnEmptyListAndASavedOneComesBack) {
  const ConfigurationStore store(file());
  auto empty = store.loadAll();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  // The token holds a space and a newline, and both loadAll and load must return it unchanged.
  ASSERT_EQ(store.save(configuration("tok en \n")), std::nullopt);
  auto loaded = store.loadAll();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front(), configuration("tok en \n"));
  TunnelConfiguration reloaded;
  // load fills the given object and returns only an error.
  EXPECT_EQ(store.load(reloaded), std::nullopt);
  EXPECT_EQ(reloaded, configuration("tok en \n"));
  EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(ConfigurationStoreTest, OwnerOnlyEvenOverALeftoverOfAnotherMode) {
  const ConfigurationStore store(file());
  std::filesystem::create_directories(file().parent_path());
  // A leftover temporary file of mode 0644 lies beside the target. The save must still leave the
  // file at 0600, with no temporary file behind.
  std::ofstream(file().string() + ".tmp") << "half";
  ::chmod((file().string() + ".tmp").c_str(), 0644);
  ASSERT_EQ(store.save(configuration("secret")), std::nullopt);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
}

TEST_F(ConfigurationStoreTest, UnreadableStoreIsAnErrorNotAnEmptyList) {
  std::filesystem::create_directories(file().parent_path());
  // Text that does not parse must give an error naming the file, not an empty list.
  std::ofstream(file()) << "{ not json";
  const ConfigurationStore store(file());
  auto loaded = store.loadAll();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("cannot parse " + file().string()), std::string::npos) << loaded.error();
}

TEST_F(ConfigurationStoreTest, KilledWhileSavingLeavesTheOldFileOrTheNewOneWhole) {
  const ConfigurationStore store(file());
  ASSERT_EQ(store.save(configuration("old", 1 << 20)), std::nullopt);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The child saves without end until it is killed, each round at a different moment, from 1 to
    // 20 ms after the fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) store.save(configuration("new", 1 << 20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto loaded = store.loadAll();
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 1u);
    // Either token passes. A missing entry or a value of the wrong size fails.
    const std::string token = loaded->front().protocolConfiguration->providerConfiguration.at("authToken");
    EXPECT_TRUE(token == "old" || token == "new") << token;
    EXPECT_EQ(loaded->front().protocolConfiguration->providerConfiguration.at("serverGroupsJson").size(),
              1u << 20);
    EXPECT_EQ(modeOf(file()), 0600u);
  }
}

}  // namespace
}  // namespace quenvex::netext
