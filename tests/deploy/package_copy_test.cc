/*
 * Checks the package copy. renderProfile puts the account id and the agent directory into profile
 * text, and checkProfileValues refuses values a rendered profile cannot hold. copyPackage installs
 * the filtered package into an account directory and returns the number of files written. One
 * shared table builds a package with every kind of path and gives, for each, whether it is copied
 * verbatim, rendered or left out, and whether it is executable. The other tests put links,
 * directories and files in the copy's way, then check that only the account's own paths change and
 * never what a link points to.
 */
#include "deploy/package_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/installer_error.h"
#include "core/process_values.h"
#include "deploy/root_install_files.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A profile template with both placeholders, the account one twice and once joined to the other by
// a slash.
constexpr const char* kProfile =
    "{\"a\": \"__KORVO_ACCOUNT_ID__\", \"d\": \"__KORVO_AGENT_DIR__\", "
    "\"again\": \"__KORVO_ACCOUNT_ID__/__KORVO_AGENT_DIR__\"}";

// The expected rendering of kProfile for account "shop 1", with target/agents/<agent> inserted as
// a plain string.
std::string renderedProfile(const fs::path& target, const std::string& agent) {
  std::string directory = (target / "agents" / agent).string();
  return "{\"a\": \"shop 1\", \"d\": \"" + directory + "\", \"again\": \"shop 1/" + directory +
         "\"}";
}

// Process values holding only the root install file names, which the copy needs before it will
// accept files at the root.
core::ProcessValues values() {
  core::ProcessValues result;
  result.rootInstallFiles = rootInstallFileNames();
  return result;
}

// Returns the permission bits, setuid, setgid and sticky included, or -1 when stat fails.
int modeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

// The account id is replaced first and the agent directory second, each in a single pass. So an id
// that contains the agent placeholder is rendered again, while one that contains its own
// placeholder is inserted only once. Inserted values are escaped for a JSON string, with 0x7f left
// as it is, and invalid UTF-8 in a value becomes U+FFFD. A text that is not UTF-8 itself comes
// back unchanged.
TEST(RenderProfile, ReplacesLiterallyAccountFirst) {
  struct Case {
    const char* name;
    std::string text;
    std::string accountID;
    std::string expected;
  };
  const Case cases[] = {
      {"both, every occurrence", "__KORVO_ACCOUNT_ID__ __KORVO_AGENT_DIR__ __KORVO_ACCOUNT_ID__",
       "a", "a /t/agents/x a"},
      {"account id holding the agent placeholder is rendered too", "id=__KORVO_ACCOUNT_ID__",
       "x__KORVO_AGENT_DIR__", "id=x/t/agents/x"},
      {"account id holding its own placeholder is inserted once", "__KORVO_ACCOUNT_ID__!",
       "__KORVO_ACCOUNT_ID__", "__KORVO_ACCOUNT_ID__!"},
      {"quote and backslash escaped for the string they stand in", "\"__KORVO_ACCOUNT_ID__\"",
       "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control characters escaped", "\"__KORVO_ACCOUNT_ID__\"", "a\nb\tc\x01",
       "\"a\\nb\\tc\\u0001\""},
      {"bytes that are not UTF-8 become U+FFFD", "\"__KORVO_ACCOUNT_ID__\"", "a\xff",
       "\"a\xEF\xBF\xBD\""},
      {"delete and other characters inserted as they are", "__KORVO_ACCOUNT_ID__", "商家 1\x7f/'<>",
       "商家 1\x7f/'<>"},
      {"case matters", "__korvo_account_id__ __KORVO_ACCOUNT_ID", "a",
       "__korvo_account_id__ __KORVO_ACCOUNT_ID"},
      {"adjacent placeholders", "__KORVO_ACCOUNT_ID____KORVO_AGENT_DIR__", "商家",
       "商家/t/agents/x"},
      {"invalid UTF-8 left as is", "\xff__KORVO_ACCOUNT_ID__", "a", "\xff__KORVO_ACCOUNT_ID__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderProfile(c.text, c.accountID, "/t/agents/x"), c.expected) << c.name;
  }
}

// What the copy must leave at a path: the package bytes, the rendered profile, or nothing at all.
enum class Expect { verbatim, rendered, absent };

// agent names the agents/ entry whose directory a rendered profile must contain. executable
// expects mode 0755 exactly.
struct FileCase {
  const char* path;
  Expect expect;
  bool executable = false;
  const char* agent = "";
};

// One package holding every kind of file at once, so the table also shows
// that the kinds do not disturb one another.
const FileCase kFileCases[] = {
    {"agents/alpha/profile.jsonc", Expect::rendered, false, "alpha"},
    {"agents/alpha/agent-core/profile.jsonc", Expect::rendered, false, "alpha"},
    {"agents/beta/agent-core/deep/er/profile.jsonc", Expect::rendered, false, "beta"},
    {"skills/s1/profile.jsonc", Expect::verbatim},
    {"workspaces/w/profile.jsonc", Expect::verbatim},
    {"agents/alpha/my-profile.jsonc", Expect::verbatim},
    {"agents/alpha/profile.json", Expect::verbatim},
    {"install-macos.command", Expect::verbatim, true},
    {"03-macOS-双击安装.command", Expect::verbatim, true},
    {"validate_install.py", Expect::verbatim, true},
    {"runtime-tools/validate_install.py", Expect::verbatim},
    {"runtime-tools/install-macos.command", Expect::verbatim},
    {"manifest.json", Expect::verbatim},
    {"manuals/商家 使用手册.md", Expect::verbatim},
    {"bindings/agent-skill-map.json", Expect::verbatim},
    {"checksums/SHA256SUMS.txt", Expect::verbatim},
    {"harness/runtime-policy.json", Expect::verbatim},
    {"notes.md", Expect::absent},
    {"other/file.md", Expect::absent},
    {"build_p0_kw_installable_package.py", Expect::absent},
    {"reports/r.md", Expect::absent},
    {"agents/alpha/__pycache__/x.pyc", Expect::absent},
    {"manuals/dist/x.html", Expect::absent},
    {"agents/alpha/.secret", Expect::absent},
    {".git/config", Expect::absent},
    {"skills/.cache/SKILL.md", Expect::absent},
};

// Code 23 refuses the home, 11 the account id and 12 an agent target. A home that is not UTF-8
// appears quoted in the message, with the byte written as \xFF. The last case shows that the home
// is checked before the account id.
TEST(CheckProfileValues, RefusesWhatARenderedProfileCannotHold) {
  struct Case {
    const char* name;
    std::string home;
    std::string accountID;
    std::string agent;
    int code;  // 0: accepted
    std::string message;
  };
  const Case cases[] = {
      {"usual values", "/home/商家 a", "账号 1", "vesk-a", 0, ""},
      // The path goes into profiles as UTF-8 text: repaired, it would name
      // a directory that does not exist.
      {"home not UTF-8", "/home/商家\xff", "a", "vesk-a", 23,
       "主目录路径无法写入 Agent profile：\"/home/商家\\xFF\""},
      // Inserted, a placeholder would read as one left unrendered.
      {"home holding a placeholder", "/home/__KORVO_AGENT_DIR__", "a", "vesk-a", 23,
       "主目录路径无法写入 Agent profile：/home/__KORVO_AGENT_DIR__"},
      {"account id holding its placeholder", "/home/a", "__KORVO_ACCOUNT_ID__", "vesk-a", 11,
       "账号 ID 无效：__KORVO_ACCOUNT_ID__"},
      {"account id holding the agent placeholder", "/home/a", "x__KORVO_AGENT_DIR__", "vesk-a", 11,
       "账号 ID 无效：x__KORVO_AGENT_DIR__"},
      {"agent target holding a placeholder", "/home/a", "a", "v__KORVO_ACCOUNT_ID__", 12,
       "manifest.json 含有无效的目录名：v__KORVO_ACCOUNT_ID__"},
      {"the home is looked at first", "/home/\xff", "__KORVO_ACCOUNT_ID__", "vesk-a", 23,
       "主目录路径无法写入 Agent profile：\"/home/\\xFF\""},
  };
  for (const Case& c : cases) {
    // The first agent, "ok", is valid, so any failure comes from the case's own target.
    nlohmann::json manifest = {{"agents", {{{"id", "ok"}}, {{"id", c.agent}}}}};
    try {
      checkProfileValues(c.home, c.accountID, manifest);
      EXPECT_EQ(c.code, 0) << c.name << ": accepted";
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
  }
}

// Every file holds its own path as content, except profiles, so a verbatim copy is checked by
// reading that path back. The returned count must equal the number of files not expected to be
// absent.
TEST(CopyPackage, InstallsRendersSkipsAndSetsModesPerPath) {
  TempDir temp;
  fs::path package = temp / "package root";
  fs::path target = temp / "accounts" / "shop 1";
  std::int64_t expectedCount = 0;
  for (const FileCase& c : kFileCases) {
    std::string_view path = c.path;
    writeFile(package / path, path.ends_with("profile.jsonc") ? kProfile : path);
    if (c.expect != Expect::absent) ++expectedCount;
  }
  // An empty package directory must not appear in the account.
  fs::create_directories(package / "agents" / "alpha" / "empty");

  EXPECT_EQ(copyPackage(values(), package, target, "shop 1"), expectedCount);

  for (const FileCase& c : kFileCases) {
    fs::path installed = target / c.path;
    std::string_view path = c.path;
    switch (c.expect) {
      case Expect::absent:
        // symlink_status counts a leftover link as present even when it dangles.
        EXPECT_FALSE(fs::exists(fs::symlink_status(installed))) << c.path;
        continue;
      case Expect::verbatim:
        EXPECT_EQ(readFile(installed), path.ends_with("profile.jsonc") ? kProfile : path) << c.path;
        break;
      case Expect::rendered:
        EXPECT_EQ(readFile(installed), renderedProfile(target, c.agent)) << c.path;
        break;
    }
    if (c.executable) {
      EXPECT_EQ(modeOf(installed), 0755) << c.path;
    } else {
      // Files that are not executable may have any mode, as long as no execute bit is set.
      EXPECT_EQ(modeOf(installed) & 0111, 0) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(target / "agents" / "alpha" / "empty"));
  EXPECT_FALSE(fs::exists(target / "reports"));
  EXPECT_FALSE(fs::exists(target / "agents" / "alpha" / "__pycache__"));
}

TEST(CopyPackage, NewFilesGetTheDefaultModeNotTheSources) {
  TempDir temp;
  writeFile(temp / "p" / "manuals" / "a.md", "a");
  fs::permissions(temp / "p" / "manuals" / "a.md", fs::perms(0700));
  // Under umask 022 the new file gets 0644 even though the source is 0700. The caller's mask is
  // restored before any check.
  mode_t mask = ::umask(022);
  std::int64_t count = copyPackage(values(), temp / "p", temp / "t", "shop");
  ::umask(mask);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(modeOf(temp / "t" / "manuals" / "a.md"), 0644);
}

// skills is a directory link pointing outside the package, and an agent file and a root script are
// file links. Only manuals/real.md is a regular file, so the count is 1. An agents directory
// holding nothing but a link is not created.
TEST(CopyPackage, NeverInstallsSymbolicLinks) {
  TempDir temp;
  fs::path package = temp / "p";
  writeFile(package / "manuals" / "real.md", "real");
  writeFile(temp / "outside" / "SKILL.md", "outside");
  fs::create_directory_symlink(temp / "outside", package / "skills");
  fs::create_directories(package / "agents" / "a");
  fs::create_symlink("../../manuals/real.md", package / "agents" / "a" / "linked.md");
  fs::create_symlink(temp / "outside" / "SKILL.md", package / "validate_install.py");

  EXPECT_EQ(copyPackage(values(), package, temp / "t", "shop"), 1);
  EXPECT_EQ(readFile(temp / "t" / "manuals" / "real.md"), "real");
  for (const char* path : {"skills", "agents/a/linked.md", "validate_install.py", "agents"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "t" / path))) << path;
  }
}

// The count is 3: every package file is written although each destination was taken, by a
// directory with content or by a link.
TEST(CopyPackage, ReplacesWhateverStandsAtADestination) {
  TempDir temp;
  fs::path package = temp / "p";
  fs::path target = temp / "t";
  writeFile(package / "manuals" / "guide.md", "new guide");
  writeFile(package / "agents" / "a" / "profile.jsonc", "__KORVO_ACCOUNT_ID__");
  writeFile(package / "harness" / "policy.json", "new policy");
  // A directory, with content, where a file goes.
  writeFile(target / "manuals" / "guide.md" / "old" / "deep.md", "old");
  writeFile(target / "agents" / "a" / "profile.jsonc" / "x", "old");
  // A link where a file goes: the link is replaced, its target left alone.
  writeFile(temp / "elsewhere.json", "keep me");
  fs::create_directories(target / "harness");
  fs::create_symlink(temp / "elsewhere.json", target / "harness" / "policy.json");
  // Files of the account that the package does not have stay.
  writeFile(target / "manuals" / "mine.md", "mine");

  EXPECT_EQ(copyPackage(values(), package, target, "shop"), 3);
  EXPECT_EQ(readFile(target / "manuals" / "guide.md"), "new guide");
  EXPECT_EQ(readFile(target / "agents" / "a" / "profile.jsonc"), "shop");
  EXPECT_FALSE(fs::is_symlink(target / "harness" / "policy.json"));
  EXPECT_EQ(readFile(target / "harness" / "policy.json"), "new policy");
  EXPECT_EQ(readFile(temp / "elsewhere.json"), "keep me");
  EXPECT_EQ(readFile(target / "manuals" / "mine.md"), "mine");
}

// Below a top-level directory, a link is replaced by a real directory, and the package file is
// written there while the linked folder keeps only its own file.
TEST(CopyPackage, NeverWritesThroughALinkBelowAnOwnedPath) {
  // Each case puts a link to a folder of the merchant's at one place in the
  // account; the package writes a file below that place.
  struct Case {
    const char* linkAt;
    const char* packageFile;
  } cases[] = {
      {"runtime-tools/scripts", "runtime-tools/scripts/run.sh"},
      {"runtime-tools/scripts", "runtime-tools/scripts/deep/run.sh"},
      {"workspaces/w/sub", "workspaces/w/sub/a.md"},
      {"agents/a/agent-core", "agents/a/agent-core/AGENTS.md"},
      {"skills/s/docs", "skills/s/docs/SKILL.md"},
  };
  for (const Case& c : cases) {
    TempDir temp;
    fs::path target = temp / "t";
    writeFile(temp / "p" / c.packageFile, "package");
    writeFile(temp / "merchant" / "mine.md", "mine");
    fs::create_directories((target / c.linkAt).parent_path());
    fs::create_directory_symlink(temp / "merchant", target / c.linkAt);

    EXPECT_EQ(copyPackage(values(), temp / "p", target, "shop"), 1) << c.linkAt;

    EXPECT_EQ(testing::treeContent(temp / "merchant"),
              (std::map<std::string, std::string>{{"mine.md", "mine"}}))
        << c.packageFile;
    EXPECT_FALSE(fs::is_symlink(target / c.linkAt)) << c.packageFile;
    EXPECT_EQ(readFile(target / c.packageFile), "package") << c.packageFile;
  }
}

// Unlike deeper links, a link standing for a whole top-level directory stays in place and is
// written through.
TEST(CopyPackage, AnOwnedTopLevelLinkIsFollowed) {
  // A folder the merchant keeps on another disk stays there.
  TempDir temp;
  writeFile(temp / "p" / "manuals" / "guide" / "a.md", "package");
  fs::create_directories(temp / "t");
  fs::create_directories(temp / "other disk" / "manuals");
  fs::create_directory_symlink(temp / "other disk" / "manuals", temp / "t" / "manuals");

  EXPECT_EQ(copyPackage(values(), temp / "p", temp / "t", "shop"), 1);
  EXPECT_TRUE(fs::is_symlink(temp / "t" / "manuals"));
  EXPECT_EQ(readFile(temp / "other disk" / "manuals" / "guide" / "a.md"), "package");
}

// Between the two runs an extra account file is written. The second run returns the same count of
// 3 and keeps the rendered profile and the 0755 mode of the root script.
TEST(CopyPackage, SecondCallWritesTheSameFilesAndCount) {
  TempDir temp;
  fs::path package = temp / "p";
  fs::path target = temp / "t";
  writeFile(package / "agents" / "a" / "profile.jsonc", kProfile);
  writeFile(package / "skills" / "s" / "SKILL.md", "skill");
  writeFile(package / "install-macos.command", "#!/bin/sh\n");

  std::int64_t first = copyPackage(values(), package, target, "shop 1");
  writeFile(target / "skills" / "s" / "extra.md", "extra");
  std::int64_t second = copyPackage(values(), package, target, "shop 1");

  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, first);
  EXPECT_EQ(readFile(target / "agents" / "a" / "profile.jsonc"), renderedProfile(target, "a"));
  EXPECT_EQ(modeOf(target / "install-macos.command"), 0755);
}

// With invalid UTF-8 the placeholder stays in place, because rendering returns such text
// unchanged.
TEST(CopyPackage, ProfileThatIsNotUtf8IsCopiedUnchanged) {
  TempDir temp;
  const std::string bytes = "{\"a\": \"\xff\xfe__KORVO_ACCOUNT_ID__\"}";
  writeFile(temp / "p" / "agents" / "a" / "profile.jsonc", bytes);
  EXPECT_EQ(copyPackage(values(), temp / "p", temp / "t", "shop"), 1);
  EXPECT_EQ(readFile(temp / "t" / "agents" / "a" / "profile.jsonc"), bytes);
}

TEST(CopyPackage, TreeRepeatingTheRootPathKeepsItsShape) {
  // Only the leading root is cut; deleting every occurrence of the root's
  // path would install these files as agents/ax.md and workspacesf.md.
  TempDir temp;
  fs::path package = temp / "p";
  for (const char* top : {"agents/a", "workspaces"}) {
    // package.relative_path() is the package's absolute path without the leading slash, so each
    // file's path repeats the root path inside the tree.
    writeFile(package / top / package.relative_path() / "f.md", top);
  }
  EXPECT_EQ(copyPackage(values(), package, temp / "t", "shop"), 2);
  for (const char* top : {"agents/a", "workspaces"}) {
    EXPECT_EQ(readFile(temp / "t" / top / package.relative_path() / "f.md"), top) << top;
  }
  // Exactly two files are written; the directory entries are filtered out before counting.
  EXPECT_EQ(testing::withoutDirectories(testing::treeContent(temp / "t")).size(), 2u);
}

TEST(CopyPackage, EmptyPackageWritesNothingAndAMissingOneIsAnError) {
  TempDir temp;
  fs::create_directories(temp / "p" / "agents" / "empty");
  writeFile(temp / "p" / "reports" / "r.md", "skipped");
  // A package with only an empty directory and a skipped file installs 0 files and, as the final
  // check shows, creates no target.
  EXPECT_EQ(copyPackage(values(), temp / "p", temp / "t", "shop"), 0);
  // Installing nothing from a package that vanished would pass for success.
  try {
    copyPackage(values(), temp / "missing", temp / "t", "shop");
    ADD_FAILURE() << "expected an error";
  } catch (const core::InstallerError& error) {
    // Code 16 carries the system's own error text in brackets.
    EXPECT_EQ(error.code(), 16);
    EXPECT_EQ(error.message(), "安装包目录无法读取：" + (temp / "missing").string() +
                                   "（No such file or directory）");
  }
  EXPECT_FALSE(fs::exists(temp / "t"));
}

TEST(CopyPackage, FailurePassesThePlatformErrorOn) {
  TempDir temp;
  writeFile(temp / "p" / "manuals" / "a.md", "a");
  // In the target, manuals is a regular file, so no directory can be made there.
  writeFile(temp / "t" / "manuals", "a file where a directory must go");
  // The failure comes out as a PlatformError, not as an InstallerError.
  EXPECT_THROW(copyPackage(values(), temp / "p", temp / "t", "shop"), platform::PlatformError);
}

TEST(CopyPackage, ProgressCountsEachFileOnceWithItsBytes) {
  TempDir temp;
  fs::path package = temp / "p";
  // 20 << 20 is 20,971,520 bytes.
  const std::uint64_t large = 20 << 20;
  writeFile(package / "manuals" / "视频 教程.mp4", std::string(large, 'v'));
  writeFile(package / "agents" / "alpha" / "profile.jsonc", kProfile);
  writeFile(package / "manuals" / "a.md", "a");
  // Listing first and then copying from the listing is the overload that reports progress.
  PackageListing listing = listInstallableEntries(values(), package);

  std::int64_t files = 0;
  std::uint64_t bytes = 0;
  // The callback receives increments of files and bytes; their sums are checked against the count
  // and the package sizes.
  std::int64_t count = copyPackage(listing, temp / "t", "shop 1",
                                   [&](std::int64_t moreFiles, std::uint64_t moreBytes) {
                                     files += moreFiles;
                                     bytes += moreBytes;
                                   });

  // Expected bytes are 20,971,520 for the video, the length of kProfile for the profile, and 1 for
  // a.md.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(files, count);
  // A profile counts as large as it is in the package, not as rendered.
  EXPECT_EQ(bytes, large + std::string(kProfile).size() + 1);
}

}  // namespace
}  // namespace vesk::deploy
