#include "platform/file_system.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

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
  fs::permissions(file, fs::perms::owner_all);
  mode_t previous = ::umask(022);
  writeFileAtomically(file, "new");
  ::umask(previous);
  EXPECT_EQ(testing::readFile(file), "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileSystemTest, FailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  fs::create_directories(dir / "is a directory");
  try {
    writeFileAtomically(dir / "is a directory", "x");
    FAIL() << "expected an error";
  } catch (const PlatformError& error) {
    EXPECT_EQ(std::string(error.what()),
              "rename into place \"" + (dir / "is a directory").string() + "\": Is a directory");
  }
  EXPECT_EQ(entriesIn(dir.path()), 1u);
  EXPECT_THROW(writeFileAtomically(dir / "missing" / "f", "x"), PlatformError);
}

TEST(FileSystemTest, ReplacingSweepsTemporariesOfDeadWritersOnly) {
  testing::TempDir dir;
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  std::string dead = ".报告.json.vesk-tmp-" + std::to_string(child) + "-0-1";
  std::string alive = ".报告.json.vesk-tmp-" + std::to_string(::getppid()) + "-0-1";
  std::string other = ".其他.json.vesk-tmp-" + std::to_string(child) + "-0-1";
  for (const std::string& name : {dead, alive, other}) testing::writeFile(dir / name, "partial");
  writeFileAtomically(dir / "报告.json", "first");   // a new name: no sweep needed
  EXPECT_TRUE(fs::exists(dir / dead));
  writeFileAtomically(dir / "报告.json", "second");  // replacing sweeps the dead writer's leftovers
  EXPECT_EQ(testing::readFile(dir / "报告.json"), "second");
  EXPECT_FALSE(fs::exists(dir / dead));
  EXPECT_TRUE(fs::exists(dir / alive));
  EXPECT_TRUE(fs::exists(dir / other));
}

TEST(FileSystemTest, CopyItemKeepsLinksHiddenEntriesAndModes) {
  testing::TempDir dir;
  fs::path from = dir / "源 目录";
  testing::writeFile(from / ".hidden", "h");
  testing::writeFile(from / "sub" / "script.sh", "#!/bin/sh\n");
  fs::permissions(from / "sub" / "script.sh", fs::perms(0755));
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
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  testing::writeFile(dir / "大文件.bin", content);
  copyFileAtomically(dir / "大文件.bin", dir / "copy.bin");
  EXPECT_EQ(testing::readFile(dir / "copy.bin"), content);
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(FileSystemTest, ExistenceFollowsLinks) {
  testing::TempDir dir;
  fs::create_directories(dir / "d");
  fs::create_directory_symlink(dir / "d", dir / "to-d");
  fs::create_symlink(dir / "missing", dir / "dangling");
  EXPECT_TRUE(directoryExists(dir / "to-d"));
  EXPECT_FALSE(fileExists(dir / "dangling"));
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
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_THROW(forEachLine(dir / "fifo", [](std::string_view) {}), PlatformError);
}

}  // namespace
}  // namespace vesk::platform
