/*
 * Tests how the platform layer finds the program an application id launches. It checks the
 * application directories derived from the XDG base-directory variables, the first directory that
 * holds the entry file, the main group's Exec value, that value's first word, and that word's
 * resolution through PATH. desktopApplicationProgram chains these steps, as the last test shows.
 * The environment is always passed in explicitly, and files live in a TempDir.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(ApplicationDirectories, FollowsTheBaseDirectoryRules) {
  using Paths = std::vector<fs::path>;
  struct Case {
    const char* name;
    Environment environment;
    Paths expected;
  } cases[] = {
      {"defaults",
       {{"HOME", "/home/u"}},
       Paths{"/home/u/.local/share/applications", "/usr/local/share/applications",
             "/usr/share/applications"}},
      {"data home set",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data 数据"}},
       Paths{"/data 数据/applications", "/usr/local/share/applications",
             "/usr/share/applications"}},
      {"relative data home ignored",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}},
       Paths{"/home/u/.local/share/applications", "/usr/local/share/applications",
             "/usr/share/applications"}},
      {"no home", {}, Paths{"/usr/local/share/applications", "/usr/share/applications"}},
      {"relative home",
       {{"HOME", "home"}},
       Paths{"/usr/local/share/applications", "/usr/share/applications"}},
      {"data dirs in order, empty and relative dropped",
       {{"XDG_DATA_DIRS", "/b::rel:/a"}},
       Paths{"/b/applications", "/a/applications"}},
      {"empty data dirs mean the default",
       {{"XDG_DATA_DIRS", ""}},
       Paths{"/usr/local/share/applications", "/usr/share/applications"}},
  };
  // The data home is XDG_DATA_HOME when it is absolute, otherwise HOME/.local/share when HOME is
  // absolute, and otherwise it is omitted. XDG_DATA_DIRS is split on ':' and its empty and
  // relative entries are dropped. When it is unset or empty the default is /usr/local/share then
  // /usr/share. "applications" is appended to each directory.
  for (const Case& c : cases)
    EXPECT_EQ(applicationDirectories(c.environment), c.expected) << c.name;
}

TEST(FindDesktopEntry, TakesTheFirstDirectoryHoldingAFile) {
  TempDir dir;
  // A directory with the entry's name must be passed over like a missing file.
  fs::create_directories(dir / "first" / "x.desktop");  // a directory is no entry
  writeFile(dir / "second" / "x.desktop", "[Desktop Entry]\n");
  writeFile(dir / "third" / "x.desktop", "[Desktop Entry]\n");
  // The search skips the missing and first directories and returns the second, ignoring the
  // identical entry in the third.
  EXPECT_EQ(findDesktopEntry({dir / "missing", dir / "first", dir / "second", dir / "third"},
                             "x.desktop"),
            dir / "second" / "x.desktop");
  EXPECT_EQ(findDesktopEntry({dir / "first"}, "x.desktop"), std::nullopt);
}

TEST(DesktopEntryExec, ReadsTheMainGroupsExecKey) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> exec;
  } cases[] = {
      {"plain", "[Desktop Entry]\nName=K\nExec=/opt/k/korvo %U\n", "/opt/k/korvo %U"},
      {"spaces around the equals sign", "[Desktop Entry]\nExec = korvo\n", "korvo"},
      {"carriage returns", "[Desktop Entry]\r\nExec=korvo\r\n", "korvo"},
      {"string escapes", "[Desktop Entry]\nExec=/opt/my\\sapp/k\\\\x\n", "/opt/my app/k\\x"},
      {"quote escapes kept for the quoting rules", "[Desktop Entry]\nExec=\"/a\\\"b\"\n",
       "\"/a\\\"b\""},
      {"other groups ignored", "[Desktop Action New]\nExec=/wrong\n[Desktop Entry]\nExec=/right\n",
       "/right"},
      {"comments ignored", "[Desktop Entry]\n# Exec=/wrong\nExec=/right\n", "/right"},
      {"localized and similar keys ignored", "[Desktop Entry]\nTryExec=/t\nExec[de]=/d\n",
       std::nullopt},
      {"before any group", "Exec=/wrong\n", std::nullopt},
      {"empty value", "[Desktop Entry]\nExec=\n", std::nullopt},
      {"no final newline", "[Desktop Entry]\nExec=/k", "/k"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopEntryExec(c.text), c.exec) << c.name;
}

TEST(ExecProgram, TakesTheFirstWordQuotedOrNot) {
  struct Case {
    const char* name;
    const char* exec;
    std::optional<std::string> program;
  } cases[] = {
      {"with arguments", "korvo --flag %U", "korvo"},
      {"absolute", "/opt/korvo/bin/korvo", "/opt/korvo/bin/korvo"},
      {"leading space", "  korvo", "korvo"},
      {"tab separated", "korvo\t%f", "korvo"},
      {"quoted with a space", "\"/opt/Korvo Vuvo/korvo\" %U", "/opt/Korvo Vuvo/korvo"},
      {"quoted with escapes", "\"/opt/a\\\"b\\\\c\" x", "/opt/a\"b\\c"},
      {"unterminated quote", "\"/opt/korvo", std::nullopt},
      {"empty quotes", "\"\" x", std::nullopt},
      {"blank", "   ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(execProgram(c.exec), c.program) << c.name;
}

TEST(ResolveProgram, FindsExecutablesThroughPath) {
  TempDir dir;
  // A regular file without execute permission.
  writeFile(dir / "a" / "korvo", "not executable");
  writeFile(dir / "b" / "korvo", "#!/bin/sh\n");
  fs::permissions(dir / "b" / "korvo", fs::perms::owner_all);
  // A directory named like the program.
  fs::create_directories(dir / "c" / "korvo");
  // The PATH order is c (a directory), a (not executable), a relative entry, then b. Only b holds
  // a usable file, so the first three must all be skipped.
  const std::string path =
      (dir / "c").string() + ":" + (dir / "a").string() + ":relative:" + (dir / "b").string();
  Environment environment{{"PATH", path}};

  EXPECT_EQ(resolveProgram("korvo", environment), dir / "b" / "korvo");
  // An absolute name is checked directly, with no PATH needed.
  EXPECT_EQ(resolveProgram((dir / "b" / "korvo").string(), {}), dir / "b" / "korvo");
  EXPECT_EQ(resolveProgram((dir / "a" / "korvo").string(), environment), std::nullopt);
  // A name containing a slash but not absolute is not looked up through PATH.
  EXPECT_EQ(resolveProgram("b/korvo", environment), std::nullopt);
  EXPECT_EQ(resolveProgram("nothing-by-this-name", environment), std::nullopt);
}

TEST(DesktopApplicationProgram, ResolvesTheEntryInTheDataHome) {
  TempDir dir;
  fs::path program = dir / "bin dir" / "korvo";
  writeFile(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  // The Exec path is quoted because its directory name contains a space.
  writeFile(dir / "data" / "applications" / "app.test.desktop",
            "[Desktop Entry]\nExec=\"" + program.string() + "\" %U\n");
  // XDG_DATA_DIRS points at a directory that does not exist, so the machine's own entries cannot
  // answer for either id.
  Environment environment{{"XDG_DATA_HOME", (dir / "data").string()},
                          {"XDG_DATA_DIRS", (dir / "none").string()}};
  EXPECT_EQ(desktopApplicationProgram(environment, "app.test"), program);
  EXPECT_EQ(desktopApplicationProgram(environment, "app.other"), std::nullopt);
}

}  // namespace
}  // namespace vesk::platform
