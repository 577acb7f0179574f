/*
 * Exercises the platform file helpers against a real temporary directory: atomic writes and the
 * temporaries they leave, item and file copies with their links, modes, holes and progress
 * reports, link-following existence checks, and line reading. Each test makes its own
 * testing::TempDir and builds its files with testing::writeFile or raw POSIX calls. It then runs
 * one helper and inspects the result through std::filesystem or stat, so each expectation rests on
 * what the kernel reports. Names with spaces and non-ASCII characters are used throughout, so path
 * handling is covered in passing. Tests that depend on file-system features such as holes or
 * cloning detect them first, then skip or loosen their checks.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/item_size.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Counts the entries directly in `directory`, hidden ones included, without recursing; the tests
// use it to see that a write left no temporary beside its target.
size_t entriesIn(const fs::path& directory) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST(FileSystemTest, AtomicWriteReplacesWithTheModeOfANewFile) {
  testing::TempDir dir;
  fs::path file = dir / "报告 1.json";
  testing::writeFile(file, "old content that is longer");
  // The old file gets mode 0700 and the umask is set to 022, so a resulting 0644 (0666 with 022
  // masked off) shows the file was replaced by a new one rather than rewritten with its old mode.
  fs::permissions(file, fs::perms::owner_all);
  mode_t previous = ::umask(022);
  writeFileAtomically(file, "new");
  ::umask(previous);
  EXPECT_EQ(testing::readFile(file), "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  // Exactly one entry is left, the replaced file, with no temporary beside it.
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileSystemTest, FailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  // A directory at the target path lets the temporary be written but makes the final rename fail.
  fs::create_directories(dir / "is a directory");
  try {
    writeFileAtomically(dir / "is a directory", "x");
    FAIL() << "expected an error";
  } catch (const PlatformError& error) {
    EXPECT_EQ(std::string(error.what()),
              "rename into place \"" + (dir / "is a directory").string() + "\": Is a directory");
  }
  // Only the directory itself remains, so the failed write removed its temporary.
  EXPECT_EQ(entriesIn(dir.path()), 1u);
  // A missing parent fails earlier, when the temporary is created, and must surface as
  // PlatformError too.
  EXPECT_THROW(writeFileAtomically(dir / "missing" / "f", "x"), PlatformError);
}

TEST(FileSystemTest, ReplacingSweepsTemporariesOfDeadWritersOnly) {
  testing::TempDir dir;
  // A child that exits at once and is reaped leaves a pid that names no running process, unless
  // the system reuses it meanwhile.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The pid in each leftover's name decides whether it is swept: the reaped child is dead, the
  // test's parent is alive, and `other` belongs to a different target name.
  std::string dead = ".报告.json.vesk-tmp-" + std::to_string(child) + "-0-1";
  std::string alive = ".报告.json.vesk-tmp-" + std::to_string(::getppid()) + "-0-1";
  std::string other = ".其他.json.vesk-tmp-" + std::to_string(child) + "-0-1";
  for (const std::string& name : {dead, alive, other}) testing::writeFile(dir / name, "partial");
  writeFileAtomically(dir / "报告.json", "first");  // a new name: no sweep needed
  EXPECT_TRUE(fs::exists(dir / dead));
  writeFileAtomically(dir / "报告.json", "second");  // replacing sweeps the dead writers' leftovers
  EXPECT_EQ(testing::readFile(dir / "报告.json"), "second");
  EXPECT_FALSE(fs::exists(dir / dead));
  EXPECT_TRUE(fs::exists(dir / alive));
  // The directory is looked through once, for every name's leftovers.
  EXPECT_FALSE(fs::exists(dir / other));
}

TEST(FileSystemTest, CopyItemKeepsLinksHiddenEntriesAndModes) {
  testing::TempDir dir;
  fs::path from = dir / "源 目录";
  testing::writeFile(from / ".hidden", "h");
  testing::writeFile(from / "sub" / "script.sh", "#!/bin/sh\n");
  fs::permissions(from / "sub" / "script.sh", fs::perms(0755));
  // One relative link into the tree and one dangling absolute link: a copy that followed links
  // would fail on the second and copy file data for the first.
  fs::create_symlink("sub/script.sh", from / "link");
  fs::create_symlink("/nonexistent", from / "dangling");
  copyItem(from, dir / "copy");
  EXPECT_EQ(testing::readFile(dir / "copy" / ".hidden"), "h");
  EXPECT_EQ(fs::status(dir / "copy" / "sub" / "script.sh").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::read_symlink(dir / "copy" / "link"), "sub/script.sh");
  EXPECT_EQ(fs::read_symlink(dir / "copy" / "dangling"), "/nonexistent");
  EXPECT_THROW(copyItem(from, dir / "copy"), PlatformError);  // never merges into a destination
}

TEST(FileSystemTest, StreamedCopyMatchesTheSource) {
  testing::TempDir dir;
  // The 17 odd bytes make the size a multiple of no power-of-two buffer, so the last piece of a
  // streamed copy is a short one.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // i * 7 wraps modulo 256 into a pattern where neighbouring bytes differ, so a shifted or
  // repeated chunk in the copy would not match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  testing::writeFile(dir / "大文件.bin", content);
  copyFileAtomically(dir / "大文件.bin", dir / "copy.bin");
  EXPECT_EQ(testing::readFile(dir / "copy.bin"), content);
  // Only the source and the copy: no temporary remains.
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(FileSystemTest, CopiesKeepHoles) {
  // Data at the start, in the middle and at the end of a 256 MiB file that
  // is otherwise a hole; a copy that filled the holes would allocate it all.
  testing::TempDir dir;
  const off_t size = off_t{256} << 20;
  const std::pair<off_t, std::string> data[] = {
      {0, "头"}, {size / 2, std::string(64 * 1024, 'm')}, {size - 3, "end"}};
  {
    // pwrite at each offset leaves everything between the pieces unwritten, and a file system that
    // keeps holes stores those ranges without blocks.
    int fd = ::open((dir / "稀疏 映像.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, bytes] : data) {
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset),
                static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
  }
  struct stat original {};
  ::stat((dir / "稀疏 映像.img").c_str(), &original);
  // st_blocks counts 512-byte units; if they already cover the whole size, nothing is sparse and a
  // filled copy could not be told from a sparse one.
  if (original.st_blocks * 512 >= size) GTEST_SKIP() << "this file system does not keep holes";

  // Both copy paths get the same checks: the atomic file copy and the general item copy.
  const std::pair<const char*, std::function<void(const fs::path&)>> copies[] = {
      {"file copy", [&](const fs::path& to) { copyFileAtomically(dir / "稀疏 映像.img", to); }},
      {"item copy", [&](const fs::path& to) { copyItem(dir / "稀疏 映像.img", to); }},
  };
  for (const auto& [name, copy] : copies) {
    fs::path to = dir / (std::string("copy ") + name);
    copy(to);
    struct stat copied {};
    ::stat(to.c_str(), &copied);
    EXPECT_EQ(copied.st_size, size) << name;
    // The copy may allocate up to 64 more 512-byte blocks (32 KiB) than the original, slack for
    // allocation differences and far below the 256 MiB a filled copy would take.
    EXPECT_LE(copied.st_blocks, original.st_blocks + 64) << name;
    int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    for (const auto& [offset, bytes] : data) {
      // Filled with 'x' first, so a short or failed pread shows up as a mismatch.
      std::string read(bytes.size(), 'x');
      ::pread(fd, read.data(), read.size(), offset);
      EXPECT_EQ(read, bytes) << name << " at " << offset;
    }
    // At a quarter of the size, between the first and middle data, the copy must read back zeros.
    std::string hole(4096, 'x');
    ::pread(fd, hole.data(), hole.size(), size / 4);
    EXPECT_EQ(hole, std::string(4096, '\0')) << name;
    ::close(fd);
  }
}

TEST(FileSystemTest, ExistenceFollowsLinks) {
  testing::TempDir dir;
  fs::create_directories(dir / "d");
  // A link to a directory and a dangling link: the existence checks must look through the first
  // and find nothing behind the second.
  fs::create_directory_symlink(dir / "d", dir / "to-d");
  fs::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(directoryExists(dir / "to-d"));
  EXPECT_FALSE(fileExists(dir / "dangling"));
  // A removal that followed the link would delete or empty `d` itself.
  removeItem(dir / "to-d");
  EXPECT_TRUE(fs::exists(dir / "d"));  // the link went, never its target
}

TEST(FileSystemTest, LinesAreReadWholeAcrossTheBuffer) {
  testing::TempDir dir;
  const std::string longLine(100 * 1024, 'x');  // longer than one read
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  // An empty file gives no lines, a final line feed adds no empty last line, and an empty line
  // between others is kept.
  const Case cases[] = {
      {"final line feed", "a\n\nb\n", {"a", "", "b"}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"empty", "", {}},
      {"a line over the buffer's edge", "一\n" + longLine + "\n二", {"一", longLine, "二"}},
  };
  for (const Case& c : cases) {
    testing::writeFile(dir / "列表.txt", c.content);
    std::vector<std::string> lines;
    forEachLine(dir / "列表.txt", [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  // A FIFO is not a regular file and would block a reader until a writer came, so forEachLine is
  // expected to refuse it instead of waiting.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_THROW(forEachLine(dir / "fifo", [](std::string_view) {}), PlatformError);
}

// Whether the file system at `directory` makes copies that share blocks: a
// copy there is one clone, whole at once.
bool clonesFiles(const fs::path& directory) {
  testing::writeFile(directory / "clone-from", "x");
  int from = ::open((directory / "clone-from").c_str(), O_RDONLY | O_CLOEXEC);
  int to = ::open((directory / "clone-to").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // FICLONE asks the kernel to share the source's blocks with the destination; it fails where the
  // file system cannot do that, and success is all the probe needs.
  bool cloned = ::ioctl(to, FICLONE, from) == 0;
  ::close(from);
  ::close(to);
  // Both probe files go, so the caller's directory holds what it held before.
  fs::remove(directory / "clone-from");
  fs::remove(directory / "clone-to");
  return cloned;
}

TEST(FileSystemTest, CopyProgressAgreesWithTheItemSizeAndMovesWithinALargeFile) {
  testing::TempDir dir;
  fs::path from = dir / "源 目录";
  // 20 MiB, large enough that a streamed copy reports several times within this one file.
  const std::uintmax_t large = 20 << 20;
  testing::writeFile(from / ".hidden", "h");
  testing::writeFile(from / "sub" / "script.sh", "#!/bin/sh\n");
  testing::writeFile(from / "视频.mp4", std::string(large, 'v'));
  // Links are copied as links: they hold no file data of their own.
  fs::create_symlink("sub/script.sh", from / "link");
  fs::create_symlink("/nonexistent", from / "dangling");
  fs::create_directory_symlink(from, dir / "to the tree");
  // Three files (.hidden, script.sh and the large file) with 1 + 10 + large bytes; links add
  // nothing.
  const ItemSize tree{3, large + 11};

  struct Case {
    const char* name;
    fs::path item;
    TopLink top;
    ItemSize size;
  };
  // A link followed with copyTarget counts as the whole tree, while the same link copied as a
  // link, and a missing item, count zero.
  const Case cases[] = {
      {"a tree, hidden files included", from, TopLink::copyAsLink, tree},
      {"a file", from / "sub" / "script.sh", TopLink::copyAsLink, {1, 10}},
      {"a link to a tree, copied as what it points to", dir / "to the tree", TopLink::copyTarget,
       tree},
      {"a link to a tree, copied as a link", dir / "to the tree", TopLink::copyAsLink, {0, 0}},
      {"nothing", dir / "nothing", TopLink::copyAsLink, {0, 0}},
  };
  // Probed once up front, because a cloned large file may be reported in a single step.
  const bool cloning = clonesFiles(dir.path());
  int copy = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemSize size = itemSize(c.item, c.top);
    EXPECT_EQ(size.files, c.size.files);
    EXPECT_EQ(size.bytes, c.size.bytes);
    // symlink_status does not follow links, so only a truly missing item is skipped; links, even
    // dangling ones, are still copied.
    if (!fs::exists(fs::symlink_status(c.item))) continue;

    ItemSize copied;
    int reports = 0;
    // Each copy goes to a fresh numbered destination, because copyItem never merges into an
    // existing one; the callback receives increments, summed here to compare with the item size.
    copyItem(c.item, dir / ("copy " + std::to_string(++copy)), c.top, DirectoryAccess::usual,
             [&](std::int64_t files, std::uint64_t bytes) {
               copied.files += files;
               copied.bytes += bytes;
               ++reports;
             });
    EXPECT_EQ(copied.files, size.files);
    EXPECT_EQ(copied.bytes, size.bytes);
    // Where the large file is not one clone, it moves in pieces.
    if (size.bytes >= large && !cloning) {
      // More than two reports per file shows the large file was reported in pieces, not once at
      // its end.
      EXPECT_GT(reports, 2 * size.files);
    }
  }
}

}  // namespace
}  // namespace vesk::platform
