/*
 * Tests the functions that turn environment values into process settings. They take the
 * environment, the headless flag, the user's home and the working directory as arguments, so each
 * case builds an Environment map and checks the result without touching the real process.
 */
#include "core/process_values.h"

#include <gtest/gtest.h>

namespace vesk::core {
namespace {

TEST(ProcessValuesTest, HeadlessOnlyForExactlyOne) {
  struct Case {
    std::optional<std::string> value;
    bool headless;
  };
  // Only the exact string "1" turns headless mode on; unlike the home value, it is not trimmed, so
  // padding or a line feed turns it off.
  const Case cases[] = {
      {"1", true},   {std::nullopt, false}, {"", false},   {"true", false}, {"yes", false},
      {"01", false}, {" 1", false},         {"1 ", false}, {"1\n", false},
  };
  for (const Case& c : cases) {
    platform::Environment environment;
    if (c.value) environment["VESK_INSTALLER_HEADLESS"] = *c.value;
    EXPECT_EQ(headlessModeFrom(environment), c.headless)
        << "[" << c.value.value_or("<unset>") << "]";
  }
}

TEST(ProcessValuesTest, HomeDirectoryRules) {
  const std::filesystem::path user = "/home/商家";
  const std::filesystem::path cwd = "/work/当前 目录";
  struct Case {
    const char* name;
    bool headless;
    std::optional<std::string> value;
    std::filesystem::path home;
  };
  // The variable counts only in headless mode. A blank value falls back to the user's home.
  // Otherwise the value is trimmed, joined to the working directory when relative, and normalised
  // without the filesystem: no tilde expansion, no trailing slash, and ".." above root stays at
  // "/". For example, "  /tmp/h/../home2 \n" becomes "/tmp/home2".
  const Case cases[] = {
      {"interactive ignores the variable", false, "/tmp/h", user},
      {"headless without the variable", true, std::nullopt, user},
      {"blank falls back", true, "  \n\t", user},
      {"trimmed and standardised", true, "  /tmp/h/../home2 \n", "/tmp/home2"},
      {"relative to the working directory", true, "demo/./home", "/work/当前 目录/demo/home"},
      {"no tilde expansion", true, "~/x", "/work/当前 目录/~/x"},
      {"trailing slash dropped", true, "/tmp/家 目录/", "/tmp/家 目录"},
      {"inner spaces kept", true, " /tmp/a b ", "/tmp/a b"},
      {"root stays root", true, "/..", "/"},
  };
  for (const Case& c : cases) {
    platform::Environment environment;
    if (c.value) environment["VESK_INSTALLER_HOME"] = *c.value;
    EXPECT_EQ(homeDirectoryFrom(environment, c.headless, user, cwd).path, c.home) << c.name;
  }
}

TEST(ProcessValuesTest, TheUsersHomeIsACleanPathToo) {
  struct Case {
    const char* name;
    bool headless;
    std::filesystem::path user;
    std::filesystem::path home;
  };
  const Case cases[] = {
      {"interactive", false, "/x//h/", "/x/h"},
      {"headless without the variable", true, "/home//商家/./", "/home/商家"},
      {"root", false, "/", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(homeDirectoryFrom({}, c.headless, c.user, "/work").path, c.home) << c.name;
  }
}

TEST(ProcessValuesTest, RelativeHomeNeedsAReadableWorkingDirectory) {
  const platform::Environment relative = {{"VESK_INSTALLER_HOME", " demo/home\n"}};
  // Without a working directory a relative value cannot be resolved, so the path falls back to the
  // user's home and unresolved keeps the trimmed "demo/home".
  HomeDirectory home = homeDirectoryFrom(relative, true, "/home/u", std::nullopt);
  EXPECT_EQ(home.path, "/home/u");
  EXPECT_EQ(home.unresolved, "demo/home");
  // Given a working directory, the same value resolves and unresolved stays empty.
  EXPECT_FALSE(homeDirectoryFrom(relative, true, "/home/u", "/work").unresolved);
  // An absolute value does without one.
  home = homeDirectoryFrom({{"VESK_INSTALLER_HOME", "/srv/家"}}, true, "/home/u", std::nullopt);
  EXPECT_EQ(home.path, "/srv/家");
  EXPECT_FALSE(home.unresolved);
}

}  // namespace
}  // namespace vesk::core
