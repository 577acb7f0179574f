/*
 * Checks cleanLegacyWorkspace, which deletes a set list of entries from an account's
 * workspaces/Zarnet商家AI交付包 folder and returns what it deleted. The tests build account trees in a
 * TempDir and run the cleaner with the account directory passed in directly. They then check both
 * the returned list and what is left on disk. The list follows the cleaner's own table, not
 * directory order; unlisted entries and the targets of links survive; and a package folder that is
 * itself a link is not cleaned.
 */
#include "backup/legacy_workspace.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "support/temp_dir.h"

namespace vesk::backup {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Each reported path is relative to the account directory passed in, with "/" separators, so
// expected results append an entry name to this prefix.
const std::string kPrefix = "workspaces/Zarnet商家AI交付包/";

core::ProcessValues processValues() {
  // The account directory is always passed in explicitly, so the home here only has to be a path
  // with nothing under it.
  return app::makeProcessValues({}, "/nonexistent-home", "/", nullptr, {});
}

TEST(CleanLegacyWorkspace, AnAccountWithoutTheWorkspaceLosesNothing) {
  TempDir dir;
  writeFile(dir / "workspaces" / "other" / "_legacy", "x");
  // No package folder means nothing is removed, and a "_legacy" entry in another workspace is not
  // touched.
  EXPECT_TRUE(cleanLegacyWorkspace(processValues(), dir.path()).empty());
  EXPECT_EQ(readFile(dir / "workspaces" / "other" / "_legacy"), "x");
}

TEST(CleanLegacyWorkspace, ReportsInTableOrderWhateverTheListingOrder) {
  // Created in reverse table order, so a result in listing or creation order
  // would come out the other way round.
  TempDir dir;
  fs::path workspace = dir / "workspaces" / "Zarnet商家AI交付包";
  writeFile(workspace / "_legacy" / "old.md", "old");
  writeFile(workspace / "MVP最小可运行验收单.md", "mvp");
  EXPECT_EQ(cleanLegacyWorkspace(processValues(), dir.path()),
            (std::vector<std::string>{kPrefix + "MVP最小可运行验收单.md", kPrefix + "_legacy"}));
  // The folder itself stays after both listed entries go; it is only emptied.
  EXPECT_TRUE(fs::is_empty(workspace));
}

TEST(CleanLegacyWorkspace, RemovesListedEntriesOnlyAndNeverThroughLinks) {
  TempDir dir;
  fs::path workspace = dir / "workspaces" / "Zarnet商家AI交付包";
  writeFile(workspace / "20-Skill与指令" / "deep" / "a.md", "a");
  writeFile(workspace / "current-content.md", "kept");
  writeFile(workspace / "_legacy-not-listed", "kept");
  writeFile(dir / "elsewhere" / "keep.md", "kept");
  // A listed name that is a link to a directory: the link is removed and reported, while the
  // directory it leads to keeps its file.
  fs::create_directory_symlink(dir / "elsewhere", workspace / "30-执行记录与复盘");
  // A dangling link under this name is left in place and not reported.
  fs::create_symlink(dir / "missing", workspace / "交付包使用入口.html");

  std::vector<std::string> removed = cleanLegacyWorkspace(processValues(), dir.path());

  // Only the two entries really removed are reported, in table order.
  EXPECT_EQ(removed,
            (std::vector<std::string>{kPrefix + "20-Skill与指令", kPrefix + "30-执行记录与复盘"}));
  EXPECT_FALSE(fs::exists(workspace / "20-Skill与指令"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(workspace / "30-执行记录与复盘")));
  EXPECT_EQ(readFile(dir / "elsewhere" / "keep.md"), "kept");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(workspace / "交付包使用入口.html")));
  EXPECT_EQ(readFile(workspace / "current-content.md"), "kept");
  EXPECT_EQ(readFile(workspace / "_legacy-not-listed"), "kept");
}

TEST(CleanLegacyWorkspace, AWorkspaceThatIsALinkIsNeverCleanedThrough) {
  // The merchant keeps the workspace elsewhere; whatever it holds there is
  // theirs. The owned folder above it may be a link and is followed.
  TempDir dir;
  writeFile(dir / "elsewhere" / "_legacy" / "old.md", "theirs");
  writeFile(dir / "elsewhere" / "20-Skill与指令" / "a.md", "theirs");
  fs::create_directories(dir / "real workspaces");
  fs::create_directories(dir / "account");
  fs::create_directory_symlink(dir / "real workspaces", dir / "account" / "workspaces");
  fs::create_directory_symlink(dir / "elsewhere", dir / "real workspaces" / "Zarnet商家AI交付包");

  // The account's workspaces link is followed, but the package folder behind it is itself a link,
  // so nothing is removed and the list is empty.
  EXPECT_TRUE(cleanLegacyWorkspace(processValues(), dir / "account").empty());
  EXPECT_EQ(readFile(dir / "elsewhere" / "_legacy" / "old.md"), "theirs");
  EXPECT_EQ(readFile(dir / "elsewhere" / "20-Skill与指令" / "a.md"), "theirs");

  // Through a followed owned folder, a real workspace is cleaned as usual.
  fs::remove(dir / "real workspaces" / "Zarnet商家AI交付包");
  // With the link gone, a real folder at the same place is cleaned through the still-linked
  // workspaces folder.
  writeFile(dir / "real workspaces" / "Zarnet商家AI交付包" / "_legacy" / "old.md", "old");
  EXPECT_EQ(cleanLegacyWorkspace(processValues(), dir / "account"),
            std::vector<std::string>{kPrefix + "_legacy"});
}

}  // namespace
}  // namespace vesk::backup
