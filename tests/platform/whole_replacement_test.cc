// Putting an item back whole and taking one away whole: a name holds the
// complete old item or the complete new one, never a mix, and what a dead
// writer left under a temporary name is swept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/atomic_file.h"
#include "platform/directory.h"
#include "platform/item_size.h"
#include "platform/tree_copy.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;
using Tree = std::map<std::string, std::string>;

// One kind of item, made at a path.
struct Kind {
  // Label for failure messages, also used to pick a kind by name.
  const char* name;
  // Builds the item at the given path; 'nothing' builds none.
  std::function<void(const fs::path&)> make;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"nothing", [](const fs::path&) {}},
      {"file", [](const fs::path& at) { writeFile(at, "文件内容"); }},
      {"directory",
       [](const fs::path& at) {
         // A nested directory and a hidden file, so a copy that skipped either shows up in the
         // tree comparison.
         writeFile(at / "子目录" / "a.md", "a");
         writeFile(at / ".hidden", "h");
       }},
      {"link",
       [](const fs::path& at) {
         // create_symlink needs the parent to exist already.
         fs::create_directories(at.parent_path());
         // The relative target resolves to dir/outside/target.md from both backup/ and account/.
         // The tests check that this target stays untouched.
         fs::create_symlink("../outside/target.md", at);
       }},
  };
  return all;
}

// A process id that is certainly dead: a child that has been reaped.
pid_t deadProcess() {
  pid_t child = ::fork();
  // The child exits at once without the parent's cleanup; waitpid then reaps it, so its id no
  // longer names a running process.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(WholeReplacementTest, EveryKindReplacesEveryKindWholeAndLeavesNoTemporary) {
  for (const Kind& old : kinds()) {
    for (const Kind& fresh : kinds()) {
      // There is nothing to copy from 'nothing', so that kind is used only on the old side.
      if (std::string(fresh.name) == "nothing") continue;
      TempDir dir;
      writeFile(dir / "outside" / "target.md", "the link's target");
      fresh.make(dir / "backup" / "条目 甲");
      fs::create_directories(dir / "account");
      old.make(dir / "account" / "条目 甲");
      // Afterwards, the account's entry must match the backup's tree as captured before the
      // replacement.
      const Tree expected = testing::treeContent(dir / "backup");

      // Source directory and name first, destination second; the old item of any kind, directories
      // included, is replaced whole.
      replaceEntryWithCopy(openDirectory(dir / "backup"), "条目 甲", openDirectory(dir / "account"),
                           "条目 甲");

      std::string what = std::string(old.name) + " replaced by " + fresh.name;
      EXPECT_EQ(testing::treeContent(dir / "account"), expected) << what;
      // The link is copied as a link: its target outside both trees is neither followed nor
      // changed.
      EXPECT_EQ(testing::treeContent(dir / "outside"), (Tree{{"target.md", "the link's target"}}))
          << what;
    }
  }
}

TEST(WholeReplacementTest, KeepsModesAndTimesOfWhatIsPutBack) {
  TempDir dir;
  writeFile(dir / "backup" / "tool.sh", "#!/bin/sh\n");
  fs::permissions(dir / "backup" / "tool.sh", fs::perms(0750));
  // The first element sets the access time and the second the modification time; the 123 ns checks
  // that sub-second precision is kept.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 123}};
  ::utimensat(AT_FDCWD, (dir / "backup" / "tool.sh").c_str(), times, 0);
  writeFile(dir / "account" / "tool.sh", "new");

  replaceEntryWithCopy(openDirectory(dir / "backup"), "tool.sh", openDirectory(dir / "account"),
                       "tool.sh");

  struct stat status {};
  ASSERT_EQ(::stat((dir / "account" / "tool.sh").c_str(), &status), 0);
  // Masked with 07777 to compare permission bits only, not the file type.
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 123);
}

TEST(WholeReplacementTest, ALinkOrFileTakesAnEmptyFoldersPlaceAndLeavesAFullOneAsItIs) {
  struct Case {
    const char* standing;
    std::function<void(const fs::path&)> make;
    bool replaced;
  };
  // Replacement happens only over an empty folder or where nothing stands. A folder with content
  // is left exactly as it was, and the call returns false.
  const std::vector<Case> cases = {
      {"an empty folder", [](const fs::path& at) { fs::create_directories(at); }, true},
      {"nothing", [](const fs::path&) {}, true},
      {"a folder holding a file", [](const fs::path& at) { writeFile(at / "商家 文件.md", "m"); },
       false},
  };
  for (const Case& standing : cases) {
    for (const char* fresh : {"link", "file"}) {
      TempDir dir;
      writeFile(dir / "outside" / "target.md", "the link's target");
      for (const Kind& kind : kinds()) {
        // Builds in the backup only the kind named by fresh.
        if (kind.name == std::string(fresh)) kind.make(dir / "backup" / "收件箱 甲");
      }
      fs::create_directories(dir / "account");
      standing.make(dir / "account" / "收件箱 甲");
      const Tree before = testing::treeContent(dir / "account");

      bool replaced = replaceEmptyFolderWithCopy(openDirectory(dir / "backup"), "收件箱 甲",
                                                 openDirectory(dir / "account"), "收件箱 甲");

      std::string what = std::string(standing.standing) + ", " + fresh;
      EXPECT_EQ(replaced, standing.replaced) << what;
      EXPECT_EQ(testing::treeContent(dir / "account"),
                standing.replaced ? testing::treeContent(dir / "backup") : before)
          << what;
    }
  }
}

TEST(WholeReplacementTest, SweepingADirectoryTakesDeadWritersTemporaryTreesOnly) {
  TempDir dir;
  // The parent of the test process is alive while the test runs, so its pid stands for a live
  // writer.
  const std::string deadPid = std::to_string(deadProcess());
  const std::string livePid = std::to_string(::getppid());
  // The sweep must leave these: a live writer's temporary, a hidden name without the temporary
  // suffix, an unhidden name with it, and the whole item.
  const Tree kept = {
      {".条目.vesk-tmp-" + livePid + "-0-1", "being written"},
      {".hidden-of-the-merchant", "theirs"},
      {"条目.vesk-tmp-" + deadPid + "-0-1", "not hidden: no temporary"},
      {"条目", "whole"},
  };
  for (const auto& [name, content] : kept) writeFile(dir / name, content);
  // The dead writer's two temporaries, one a directory tree and one a file with other trailing
  // numbers; both must go.
  writeFile(dir / (".条目.vesk-tmp-" + deadPid + "-0-1") / "half" / "copied.md", "partial");
  writeFile(dir / (".其他.md.vesk-tmp-" + deadPid + "-3-9"), "partial");

  sweepStaleTemporariesIn(openDirectory(dir.path()));

  EXPECT_EQ(testing::treeContent(dir.path()), kept);
}

TEST(WholeReplacementTest, RemovingWholeTakesLinksNeverTheirTargets) {
  for (const Kind& kind : kinds()) {
    TempDir dir;
    writeFile(dir / "outside" / "target.md", "the link's target");
    writeFile(dir / "account" / "其他.md", "stays");
    kind.make(dir / "account" / "条目");

    // For 'nothing', the directory must be left just as it was.
    removeEntryWhole(openDirectory(dir / "account"), "条目");

    EXPECT_EQ(testing::treeContent(dir / "account"), (Tree{{"其他.md", "stays"}})) << kind.name;
    EXPECT_EQ(testing::treeContent(dir / "outside"), (Tree{{"target.md", "the link's target"}}))
        << kind.name;
  }
}

TEST(WholeReplacementTest, OnlyAnEmptyRealDirectoryIsRemovedAsEmpty) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool removed;
  } cases[] = {
      {"empty directory", [](const fs::path& at) { fs::create_directories(at); }, true},
      {"directory with a hidden file", [](const fs::path& at) { writeFile(at / ".keep", ""); },
       false},
      {"link to an empty directory",
       [](const fs::path& at) {
         fs::create_directories(at.parent_path() / "empty");
         fs::create_directory_symlink("empty", at);
       },
       false},
      {"file", [](const fs::path& at) { writeFile(at, ""); }, false},
      {"nothing", [](const fs::path&) {}, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir / "目录");
    // symlink_status, so a link counts as existing without being followed.
    bool existed = fs::exists(fs::symlink_status(dir / "目录"));
    EXPECT_EQ(removeEmptyDirectory(openDirectory(dir.path()), "目录"), c.removed) << c.what;
    // Only the removed case vanishes; anything else that stood, the link included, stays.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / "目录")), existed && !c.removed) << c.what;
  }
}

TEST(WholeReplacementTest, ItsSizeCountsRegularFilesBelowLinksNotAndThePutBackCopyHearsAsMuch) {
  TempDir dir;
  writeFile(dir / "outside" / "big.bin", std::string(5000, 'x'));
  writeFile(dir / "item" / "a.md", "12345");
  writeFile(dir / "item" / ".hidden" / "b.md", "123");
  fs::create_symlink("../outside/big.bin", dir / "item" / "link");
  writeFile(dir / "account" / "item" / "old.md", "old");
  Directory root = openDirectory(dir.path());
  struct Case {
    // Refers to root or item, both declared before cases and living to the end of the test.
    const Directory& directory;
    std::string name;
    ItemSize size;
  };
  const Directory item = openDirectory(dir / "item");
  // item holds a.md (5 bytes) and .hidden/b.md (3 bytes): 2 files, 8 bytes. The link to the
  // 5000-byte file counts as nothing, as does a missing name.
  const Case cases[] = {
      {root, "item", {2, 8}},
      {item, "a.md", {1, 5}},
      {item, "link", {0, 0}},
      {root, "missing", {0, 0}},
  };
  for (const Case& c : cases) {
    ItemSize size = itemSizeIn(c.directory, c.name);
    EXPECT_EQ(size.files, c.size.files) << c.name;
    EXPECT_EQ(size.bytes, c.size.bytes) << c.name;
  }

  ItemSize heard;
  // The callback's reports, summed, must equal the 2 files and 8 bytes itemSizeIn counted for the
  // same item.
  replaceEntryWithCopy(root, "item", openDirectory(dir / "account"), "item",
                       [&](std::int64_t files, std::uint64_t bytes) {
                         heard.files += files;
                         heard.bytes += bytes;
                       });
  EXPECT_EQ(heard.files, 2);
  EXPECT_EQ(heard.bytes, 8u);
}

}  // namespace
}  // namespace vesk::platform
