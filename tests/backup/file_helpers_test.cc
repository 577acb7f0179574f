/*
 * Tests removeIfExists, copyIfExists and countFiles against real temporary directories. The cases
 * cover symlinks (to files, to directories and dangling), hidden entries, missing sources and
 * missing or blocked parent directories.
 */
#include "backup/file_helpers.h"

#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::backup {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

TEST(RemoveIfExists, RemovesTreesAndLinksButNeverThroughThem) {
  TempDir dir;
  writeFile(dir / "tree" / "a" / "b.txt", "b");
  writeFile(dir / "tree" / ".hidden", "h");
  // The whole tree goes, hidden entries included, and symlink_status confirms nothing is left at
  // the path.
  removeIfExists(dir / "tree");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));

  removeIfExists(dir / "missing");  // no error, nothing to do

  writeFile(dir / "kept" / "k.txt", "k");
  fs::create_directory_symlink(dir / "kept", dir / "link");
  // Removing a link to a directory deletes only the link; the directory it points to keeps its
  // contents.
  removeIfExists(dir / "link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_EQ(readFile(dir / "kept" / "k.txt"), "k");

  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // A dangling link is treated as nothing to remove and stays in place.
  removeIfExists(dir / "dangling");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "dangling")));
}

TEST(CopyIfExists, MissingSourceTouchesNothing) {
  TempDir dir;
  writeFile(dir / "to" / "old.txt", "old");
  // A missing source returns false and leaves an existing destination as it was.
  EXPECT_FALSE(copyIfExists(dir / "from", dir / "to"));
  EXPECT_EQ(readFile(dir / "to" / "old.txt"), "old");
  EXPECT_FALSE(copyIfExists(dir / "from", dir / "new" / "to"));
  // No parent directories are made when there is nothing to copy.
  EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(CopyIfExists, ReplacesTheDestinationWholeWithHiddenEntriesAndLinks) {
  TempDir dir;
  writeFile(dir / "from" / "a.txt", "new a");
  writeFile(dir / "from" / ".hidden" / "h.txt", "h");
  writeFile(dir / "from" / "sub" / ".dot", "d");
  fs::create_symlink("a.txt", dir / "from" / "link");
  writeFile(dir / "to" / "a.txt", "old a");
  writeFile(dir / "to" / "only-old.txt", "gone");

  // The destination is replaced whole, not merged: files found only in the old copy disappear.
  EXPECT_TRUE(copyIfExists(dir / "from", dir / "to"));
  EXPECT_EQ(readFile(dir / "to" / "a.txt"), "new a");
  EXPECT_EQ(readFile(dir / "to" / ".hidden" / "h.txt"), "h");
  EXPECT_EQ(readFile(dir / "to" / "sub" / ".dot"), "d");
  EXPECT_FALSE(fs::exists(dir / "to" / "only-old.txt"));
  ASSERT_TRUE(fs::is_symlink(dir / "to" / "link"));
  // Links are copied as links with the same relative target, not followed.
  EXPECT_EQ(fs::read_symlink(dir / "to" / "link"), "a.txt");
}

TEST(CopyIfExists, ReplacesALinkToAMissingTarget) {
  TempDir dir;
  writeFile(dir / "from.txt", "x");
  fs::create_symlink(dir / "nowhere", dir / "to.txt");
  // Copying onto a dangling link replaces the link itself with a regular file.
  EXPECT_TRUE(copyIfExists(dir / "from.txt", dir / "to.txt"));
  EXPECT_FALSE(fs::is_symlink(dir / "to.txt"));
  EXPECT_EQ(readFile(dir / "to.txt"), "x");
}

TEST(CopyIfExists, CreatesMissingParentsAndCopiesSingleFiles) {
  TempDir dir;
  writeFile(dir / "file.md", "content");
  EXPECT_TRUE(copyIfExists(dir / "file.md", dir / "backup 备份" / "x" / "file.md"));
  EXPECT_EQ(readFile(dir / "backup 备份" / "x" / "file.md"), "content");
}

TEST(CopyIfExists, ADirectoryInTheWayOfItsParentIsAnError) {
  TempDir dir;
  writeFile(dir / "from.txt", "x");
  writeFile(dir / "blocker", "a file where a directory must go");
  // A regular file standing where a parent directory must go raises PlatformError instead of
  // returning false.
  EXPECT_THROW(copyIfExists(dir / "from.txt", dir / "blocker" / "to.txt"), platform::PlatformError);
}

// Hidden entries and links are skipped only below the given path. A top-level hidden file or link
// is counted, so "mixed" gives 1 (only sub/file.txt), while "dir-link" follows the link to "mixed"
// and also gives 1.
TEST(CountFiles, CountsVisibleRegularFilesAtAnyDepth) {
  TempDir dir;
  writeFile(dir / ".single", "s");
  writeFile(dir / "one.txt", "1");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "only-dirs" / "a" / "b");
  writeFile(dir / "mixed" / "sub" / "file.txt", "f");
  writeFile(dir / "mixed" / ".hidden-file", "h");
  writeFile(dir / "mixed" / ".hidden-dir" / "x.txt", "x");
  writeFile(dir / "mixed" / ".hidden-dir" / "y.txt", "y");
  fs::create_symlink(dir / "one.txt", dir / "mixed" / "link-to-file");
  fs::create_directory_symlink(dir / "mixed" / "sub", dir / "mixed" / "link-to-dir");
  fs::create_symlink(dir / "one.txt", dir / "file-link");
  fs::create_directory_symlink(dir / "mixed", dir / "dir-link");

  struct Case {
    const char* name;
    fs::path path;
    std::int64_t count;
  } cases[] = {
      {"missing", dir / "missing", 0},
      {"file", dir / "one.txt", 1},
      {"hidden file", dir / ".single", 1},
      {"link to a file", dir / "file-link", 1},
      {"empty directory", dir / "empty", 0},
      {"only subdirectories", dir / "only-dirs", 0},
      {"hidden entries and links left out", dir / "mixed", 1},
      {"link to a directory", dir / "dir-link", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(countFiles(c.path), c.count) << c.name;
}

}  // namespace
}  // namespace vesk::backup
