// A library that cannot serve as libApp.so is refused with one line naming
// the file and the cause.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/app_library.h"
#include "testing/build_path.h"

namespace quenvex::engine {
namespace {

TEST(AppLibrary, RefusesWhatCannotServeAndSaysWhy) {
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
  };
  const std::string wrongVersion = quenvex_test::build_path(FAKE_APP_WRONG_VERSION_PATH);
  const std::string withoutEntry = quenvex_test::build_path(FAKE_APP_WITHOUT_ENTRY_PATH);
  const Case cases[] = {
      {"missing file", "/nonexistent/libApp.so",
       "cannot start the application library /nonexistent/libApp.so: /nonexistent/libApp.so: cannot open shared "
       "object file: No such file or directory"},
      {"no entry", withoutEntry,
       "cannot start the application library " + withoutEntry + ": no entry quenvex_app_entry"},
      {"other interface version", wrongVersion,
       "cannot start the application library " + wrongVersion +
           ": interface version 2, the host speaks version 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto library = AppLibrary::load(c.path);
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error().text(), c.expected);
  }
}

TEST(AppLibrary, PathComesFromTheSettingElseBesideTheExecutable) {
  ::setenv(kAppLibraryVariable, "/opt/quenvex/libApp.so", 1);
  EXPECT_EQ(appLibraryPath(), "/opt/quenvex/libApp.so");
  ::unsetenv(kAppLibraryVariable);
  const std::string beside = appLibraryPath();
  EXPECT_TRUE(beside.ends_with("/platform/engine/tests/libApp.so")) << beside;
}

}  // namespace
}  // namespace quenvex::engine
