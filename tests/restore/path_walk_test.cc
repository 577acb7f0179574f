// Walks below a root through a memory of the folders the last walk went
// through: the memory must never stand for a folder that changed.

#include "restore/path_walk.h"

#include <gtest/gtest.h>

#include "platform/directory.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

TEST(WalkMemory, SeesAFolderThatWasReplacedOrRemovedSinceTheLastWalk) {
  testing::TempDir temp;
  fs::path root = temp / "账号 目录";
  writeFile(root / "workspaces" / "交付 包" / "素材" / "一.md", "one");
  writeFile(root / "workspaces" / "交付 包" / "素材" / "二.md", "two");
  WalkMemory memory(root);
  const AccountPath first{"workspaces", {"交付 包", "素材", "一.md"}};
  const AccountPath second{"workspaces", {"交付 包", "素材", "二.md"}};
  const AccountPath folder{"workspaces", {"交付 包", "素材"}};
  ASSERT_TRUE(walkPath(memory, first).reachesItem(first));
  ASSERT_TRUE(walkPath(memory, second).reachesItem(second));

  // The folder itself, walked to and replaced by another one: a later walk
  // below it finds the new folder's files, not the removed one's.
  PathWalk toFolder = walkPath(memory, folder);
  ASSERT_TRUE(toFolder.reachesItem(folder));
  platform::removeEntry(*toFolder.directory, "素材");
  writeFile(root / "workspaces" / "交付 包" / "素材" / "三.md", "three");
  EXPECT_FALSE(walkPath(memory, first).reachesItem(first));
  const AccountPath third{"workspaces", {"交付 包", "素材", "三.md"}};
  EXPECT_TRUE(walkPath(memory, third).reachesItem(third));

  // Removed after a walk to it, and a link put in its place: the walk stops
  // at the link, as one from the root does.
  toFolder = walkPath(memory, folder);
  platform::removeEntry(*toFolder.directory, "素材");
  fs::create_directory_symlink(temp / "elsewhere", root / "workspaces" / "交付 包" / "素材");
  PathWalk blocked = walkPath(memory, third);
  EXPECT_TRUE(blocked.blocked(third));
  EXPECT_TRUE(blocked.isLink);
}

TEST(WalkMemory, MakesTheMissingFoldersOfAPathAndThenReusesThem) {
  testing::TempDir temp;
  fs::path root = temp / "账号";
  writeFile(root / "workspaces" / "README.md", "readme");
  WalkMemory memory(root);
  const AccountPath path{"workspaces", {"新 文件夹", "子", "文件.md"}};
  EXPECT_FALSE(walkPath(memory, path).directory == nullptr);
  auto parent = makeParentOf(memory, path);
  writeFile(parent->pathOf("文件.md"), "x");
  EXPECT_TRUE(walkPath(memory, path).reachesItem(path));
  EXPECT_EQ(makeParentOf(memory, path)->path(), parent->path());
}

}  // namespace
}  // namespace vesk::restore
