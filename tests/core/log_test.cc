/*
 * Tests the installer log. log appends stamped entries to a buffer, logLines reads it, and logText
 * joins entries with line feeds. writeLog puts the buffer into a file, creating its folders, and
 * ignores any failure to write. Both SetUp and TearDown clear the buffer, so entries never carry
 * over between tests.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_dir.h"

namespace vesk::core {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { clearLogForTesting(); }
  void TearDown() override { clearLogForTesting(); }
  // The file sits under a temporary home, so Library/Logs does not exist until writeLog creates
  // it.
  std::filesystem::path logPath() const { return home_ / "Library" / "Logs" / "安装.log"; }
  testing::TempDir home_;
};

TEST_F(LogTest, EntriesCarryUtcTimeAndTheMessageVerbatim) {
  // The time zone of the machine must not leak into the stamp.
  ::setenv("TZ", "Asia/Shanghai", 1);
  log("第一行\n第二行");
  log("");
  ::unsetenv("TZ");
  ASSERT_EQ(logLines().size(), 2u);
  std::regex stamp(R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z\] )");
  EXPECT_TRUE(std::regex_search(logLines()[0], stamp)) << logLines()[0];
  EXPECT_EQ(logLines()[0].substr(23), "第一行\n第二行");
  // An empty message leaves only the 23-character prefix: a bracket, the 20-character stamp, a
  // bracket and a space.
  EXPECT_EQ(logLines()[1].size(), 23u);
}

TEST_F(LogTest, FileHoldsEveryEntryFollowedByALineFeed) {
  // An empty list still gives a single line feed.
  EXPECT_EQ(logText({}), "\n");
  EXPECT_EQ(logText({"A", "B"}), "A\nB\n");
}

TEST_F(LogTest, WriteCreatesTheDirectoriesAndReplacesTheFile) {
  log("first run");
  writeLog(logPath());
  EXPECT_EQ(testing::readFile(logPath()).substr(23), "first run\n");
  clearLogForTesting();
  log("second run");
  writeLog(logPath());
  std::string text = testing::readFile(logPath());
  // The second write replaces the file instead of appending to it.
  EXPECT_EQ(text.find("first run"), std::string::npos);
  EXPECT_EQ(text.substr(23), "second run\n");
  // No temporary files are left beside it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logPath().parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(LogTest, UnwritableLogIsSwallowed) {
  // A directory stands where the file should go, so the write cannot succeed.
  std::filesystem::create_directories(logPath());  // a directory where the file should be
  log("entry");
  EXPECT_NO_THROW(writeLog(logPath()));
  EXPECT_TRUE(std::filesystem::is_directory(logPath()));
  testing::writeFile(home_ / "file", "");
  // A parent path runs through a regular file, so its folders cannot be created.
  EXPECT_NO_THROW(writeLog(home_ / "file" / "Logs" / "x.log"));
  EXPECT_EQ(logLines().size(), 1u);  // writing does not clear the buffer
}

}  // namespace
}  // namespace vesk::core
