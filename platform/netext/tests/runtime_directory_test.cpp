// Where the provider's runtime state lives: the session's runtime folder, a
// private folder of our own without one (whatever TMPDIR says), and the
// shared traffic figures beside the provider's socket.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "netext/runtime_directory.h"
#include "netext/shared_settings.h"
#include "testing/test_run.h"

namespace quenvex::netext {
namespace {

// Sets or unsets variables for one test and puts them back after it.
class Environment {
 public:
  // Each call records the value before this change. The destructor restores in reverse, so a name
  // set twice ends at its value from before the test.
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    // An empty optional unsets the variable rather than setting it empty.
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second ? ::setenv(it->first, it->second->c_str(), 1) : ::unsetenv(it->first);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class RuntimeDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = quenvex_test::make_temporary_folder("quenvex-runtime-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  Environment environment_;
};

TEST_F(RuntimeDirectoryTest, TheSessionsRuntimeFolderElseAPrivateOneInTmp) {
  // The fallback name carries the user id, so users sharing one temporary folder get separate
  // folders.
  const std::string own = "quenvex-runtime-" + std::to_string(::getuid());
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    std::optional<std::string> temporary;
    std::filesystem::path expected;
  };
  // Only an absolute runtime folder is used, with no check that it exists. TMPDIR counts only
  // without one, and only when it names an existing folder.
  const Case cases[] = {
      {"runtime folder", "/run/user/4242", "/nonexistent", "/run/user/4242/quenvex"},
      {"none, TMPDIR names nothing", std::nullopt, "/nonexistent/tmp", "/tmp/" + own},
      {"none, TMPDIR unset", std::nullopt, std::nullopt, "/tmp/" + own},
      {"none, TMPDIR a folder", std::nullopt, dir_.string(), dir_ / own},
      {"relative runtime folder", "run/user", "/nonexistent", "/tmp/" + own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    environment_.set("XDG_RUNTIME_DIR", c.runtime);
    environment_.set("TMPDIR", c.temporary);
    std::filesystem::path found;
    // Even a TMPDIR that names nothing must not make runtimeDirectory throw.
    EXPECT_NO_THROW(found = runtimeDirectory());
    EXPECT_EQ(found, c.expected);
  }
}

TEST_F(RuntimeDirectoryTest, APrivateFolderIsMadeOrMustAlreadyBeOne) {
  const auto made = dir_ / "made";
  // A missing folder is made with mode 0700, and a second call accepts it.
  EXPECT_EQ(preparePrivateDirectory(made), std::nullopt);
  struct stat info {};
  ASSERT_EQ(::stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(preparePrivateDirectory(made), std::nullopt);  // again: it is ours

  // With group and other bits set, a real folder of this user fails the check.
  const auto open = dir_ / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  // The link points at the private folder made above and is still refused, as the check does not
  // follow links.
  const auto link = dir_ / "link";
  std::filesystem::create_directory_symlink(made, link);
  const auto file = dir_ / "file";
  std::ofstream(file) << "x";
  for (const auto& refused : {open, link, file}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(preparePrivateDirectory(refused),
              "the runtime folder " + refused.string() + " is not a private folder of this user");
  }
  // A path below a plain file cannot be made; mkdir's error text is passed on in the message.
  EXPECT_EQ(preparePrivateDirectory(file / "below"),
            "cannot create the runtime folder " + (file / "below").string() + ": Not a directory");
}

TEST_F(RuntimeDirectoryTest, SharedFiguresAreRuntimeStateWithTheConfigFolderAsFallback) {
  // The configuration folder is used only when XDG_RUNTIME_DIR is unset.
  environment_.set("XDG_CONFIG_HOME", "/home/someone/.config");
  environment_.set("XDG_RUNTIME_DIR", "/run/user/4242");
  EXPECT_EQ(sharedSettingsFile("suite"), "/run/user/4242/quenvex/suite.json");
  environment_.set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(sharedSettingsFile("suite"), "/home/someone/.config/quenvex/suite.json");
}

}  // namespace
}  // namespace quenvex::netext
