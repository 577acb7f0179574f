// Work below an opened directory never passes through a symbolic link, and
// copies and moves keep what the merchant's files carry.

#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <iostream>

#include "platform/platform_error.h"
#include "platform/tree_copy.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// lstat reports a link's own mode, not its target's. Masking with 07777 keeps the setuid, setgid
// and sticky bits. A missing path gives -1.
int modeOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

// Returns false where the file system lacks user extended attributes, and the test then skips
// those checks.
bool setAttribute(const fs::path& path, const std::string& value) {
  return ::setxattr(path.c_str(), "user.vesk.tag", value.data(), value.size(), 0) == 0;
}

// Reads at most 64 bytes. Gives an empty string when the attribute is absent or the read fails.
std::string attribute(const fs::path& path) {
  char value[64];
  ssize_t size = ::getxattr(path.c_str(), "user.vesk.tag", value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<size_t>(size));
}

TEST(DirectoryTest, MakingDirectoriesReplacesALinkAtAnyComponent) {
  // Each pass replaces a different component with a link to `outside`: the top, the middle, then
  // the last.
  for (const char* linked : {"a", "a/b", "a/b/c"}) {
    TempDir dir;
    fs::path base = dir / "base";
    fs::path outside = dir / "outside";
    writeFile(outside / "theirs.md", "kept");
    fs::create_directories(base / fs::path(linked).parent_path());
    fs::create_directory_symlink(outside, base / linked);

    // Each linked component must be replaced by a real directory, not followed.
    Directory made = makeDirectoriesBelow(openDirectory(base), "a/b/c");
    writeFile(made.path() / "new.md", "new");

    for (const char* component : {"a", "a/b", "a/b/c"}) {
      EXPECT_FALSE(fs::is_symlink(base / component)) << linked << ": " << component;
      EXPECT_TRUE(fs::is_directory(base / component)) << linked << ": " << component;
    }
    // `outside` still holds only theirs.md, so the new file did not land there and nothing there
    // was removed.
    EXPECT_EQ(testing::treeContent(outside),
              (std::map<std::string, std::string>{{"theirs.md", "kept"}}))
        << linked;
  }
}

TEST(DirectoryTest, MakingDirectoriesStopsAtAFileInTheWay) {
  TempDir dir;
  writeFile(dir / "a" / "b", "a file");
  try {
    makeDirectoriesBelow(openDirectory(dir.path()), "a/b/c");
    ADD_FAILURE() << "no error";
  } catch (const PlatformError& error) {
    // The message names the blocking file and gives the system error text for ENOTDIR.
    EXPECT_EQ(std::string(error.what()),
              "create directory \"" + (dir / "a" / "b").string() + "\": Not a directory");
  }
  // The file in the way is left unchanged.
  EXPECT_EQ(testing::readFile(dir / "a" / "b"), "a file");
}

TEST(DirectoryTest, RemovingATreeRemovesLinksInItNeverTheirTargets) {
  TempDir dir;
  writeFile(dir / "outside" / "theirs.md", "kept");
  writeFile(dir / "tree" / "deep" / "mine.md", "mine");
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "deep" / "door");
  fs::create_symlink(dir / "outside" / "theirs.md", dir / "tree" / "file-door");
  Directory base = openDirectory(dir.path());

  removeEntry(base, "tree");
  // Removing a name that does not exist raises no error.
  removeEntry(base, "not there");

  EXPECT_FALSE(fs::exists(dir / "tree"));
  // The links inside the tree were removed, but the file they pointed to survives.
  EXPECT_EQ(testing::readFile(dir / "outside" / "theirs.md"), "kept");
  EXPECT_FALSE(openSubdirectory(base, "tree").has_value());
}

TEST(DirectoryTest, ASubdirectoryThatIsALinkIsNotOpened) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  writeFile(dir / "file", "");
  Directory base = openDirectory(dir.path());
  // Only the real directory opens; a link, a file and a missing name each give an empty optional.
  EXPECT_TRUE(openSubdirectory(base, "real").has_value());
  for (const char* name : {"link", "file", "missing"}) {
    EXPECT_FALSE(openSubdirectory(base, name).has_value()) << name;
  }
}

TEST(TreeCopyTest, CopiesDropSetUidBitsAndKeepAttributesAndChosenDirectoryModes) {
  TempDir dir;
  fs::path from = dir / "源";
  writeFile(from / "tool", "#!/bin/sh\n");
  // 06755 sets setuid and setgid on the tool.
  fs::permissions(from / "tool", fs::perms(06755));
  writeFile(from / "key.txt", "secret");
  fs::permissions(from / "key.txt", fs::perms(0600));
  // The source directory has setgid; the copy's directory mode comes from the access choice, not
  // from this.
  fs::permissions(from, fs::perms(02775));
  bool attributes = setAttribute(from / "tool", "红色") && setAttribute(from, "folder");
  if (!attributes) std::cout << "extended attributes not checked: not supported here\n";

  struct Case {
    DirectoryAccess access;
    int directoryMode;
  } cases[] = {{DirectoryAccess::usual, 0775}, {DirectoryAccess::ownerOnly, 0700}};
  for (const Case& c : cases) {
    fs::path to = dir / ("copy " + std::to_string(c.directoryMode));
    copyItem(from, to, TopLink::copyAsLink, c.access);
    EXPECT_EQ(modeOf(to), c.directoryMode);
    // 06755 becomes 0755 in the copy: the setuid and setgid bits are dropped, the rest are kept.
    EXPECT_EQ(modeOf(to / "tool"), 0755);
    // A private file stays private whichever access is chosen for directories.
    EXPECT_EQ(modeOf(to / "key.txt"), 0600);
    if (attributes) {
      EXPECT_EQ(attribute(to / "tool"), "红色");
      EXPECT_EQ(attribute(to), "folder");
    }
  }
}

TEST(TreeCopyTest, MoveAcrossFileSystemsKeepsTheWholeTree) {
  if (std::string why = testing::mountingUnavailable(); !why.empty()) {
    GTEST_SKIP() << "no second file system to move to: " << why;
  }
  TempDir dir;
  fs::path from = dir / "agent 甲";
  writeFile(from / "memory" / "notes.md", "notes");
  writeFile(from / ".state", "hidden");
  writeFile(from / "tool.sh", "#!/bin/sh\n");
  fs::permissions(from / "tool.sh", fs::perms(0750));
  fs::create_symlink("memory/notes.md", from / "link");
  const auto before = testing::treeContent(from);
  fs::create_directories(dir / "other");
  // The tmpfs is 1 << 20 bytes, that is 1 MiB, mounted at `other`, so the move crosses file
  // systems.
  testing::ScopedMount mount = testing::ScopedMount::tmpfs(dir / "other", 1 << 20);

  moveItem(from, dir / "other" / "agent 甲", DirectoryAccess::ownerOnly);

  // symlink_status, so a dangling link left at the old place would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
  // The snapshot covers the hidden file and the relative link as well as the regular content.
  EXPECT_EQ(testing::treeContent(dir / "other" / "agent 甲"), before);
  EXPECT_EQ(modeOf(dir / "other" / "agent 甲" / "tool.sh"), 0750);
  // Files keep their modes, while directories take the ownerOnly mode, 0700.
  EXPECT_EQ(modeOf(dir / "other" / "agent 甲" / "memory"), 0700);
}

}  // namespace
}  // namespace vesk::platform
