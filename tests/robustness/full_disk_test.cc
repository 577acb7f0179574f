// The real installer on a full disk: the home is a small tmpfs, filled to a
// measured number of free bytes so that one chosen stage runs out of space.
// The run must end with a clear error in the log, keep every foreign byte,
// and (when the backup is what fails) remove nothing from the account.
//
// The log itself lives on the full disk. It still gets written because a
// failed write gives its space back (atomic writes go through anonymous
// files, a failed plain copy is removed) and each case leaves the blocks a
// log needs free before the failing file starts. A sweep over free-space
// sizes checks that no run, however little room it has, leaves the previous
// run's success on record as its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kHomeSize = 64 * kMiB;
constexpr std::uint64_t kBigFileSize = 16 * kMiB;

// Every file and link below `root` by its "/"-separated relative path.
Tree filesBelow(const fs::path& root) {
  return testing::withoutDirectories(testing::treeContent(root));
}

// The paths whose bytes differ between two trees, or that only one holds;
// named rather than printed whole, since some files are many megabytes.
std::vector<std::string> changedPaths(const Tree& before, const Tree& after) {
  std::vector<std::string> changed;
  for (const auto& [path, bytes] : before) {
    auto found = after.find(path);
    if (found == after.end() || found->second != bytes) changed.push_back(path);
  }
  for (const auto& [path, bytes] : after) {
    if (!before.contains(path)) changed.push_back(path);
  }
  return changed;
}

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::mountingUnavailable(); !why.empty()) {
      GTEST_SKIP() << "a full disk needs a tmpfs of our own, and mounting is not permitted: "
                   << why;
    }
    fs::create_directories(home_);
    mount_.emplace(testing::ScopedMount::tmpfs(home_, kHomeSize));
    testing::writeSamplePackage(package_);
    installer_ = testing::copyInstallerTo(temp_ / "bin");

    // An earlier install, plus what is the merchant's own: a foreign agent
    // and skill, account data outside the package's paths, and notes kept
    // inside a directory the package owns.
    testing::writeSampleInstall(target());
    testing::writeFile(target() / "agents/自己的 agent/profile.jsonc", "{\"mine\": true}\n");
    testing::writeFile(target() / "skills/自己的 skill/SKILL.md", "# mine\n");
    testing::writeFile(target() / "sessions/会话 1.json", "{\"turns\": 3}\n");
    testing::writeFile(target() / "workspaces/商家资料/笔记.md", "# 我的笔记\n");
  }

  fs::path target() const { return home_ / ".korvo/accounts/商家 shop"; }
  fs::path backupRoot() const { return home_ / ".korvo/vesk-install-backups"; }
  fs::path logPath() const { return home_ / "Library/Logs/VESK-KorvoVuvo-Installer.log"; }
  fs::path resultPath() const {
    return home_ / "Library/Logs/VESK-KorvoVuvo-Installer.result.json";
  }
  // The run's result file, or an empty object when there is none to read.
  nlohmann::json result() const {
    nlohmann::json value = nlohmann::json::parse(testing::readFile(resultPath()), nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
  }

  // The one backup directory of the run.
  fs::path backupDirectory() const {
    for (const auto& entry : fs::directory_iterator(backupRoot())) {
      if (entry.is_directory()) return entry.path();
    }
    return {};
  }

  std::vector<std::string> run() {
    testing::ProcessResult result = testing::runProgram(installer_, package_,
                                                        {{"VESK_INSTALLER_HEADLESS", "1"},
                                                         {"VESK_INSTALLER_HOME", home_.string()},
                                                         {"HOME", home_.string()},
                                                         {"VESK_INSTALLER_ACCOUNT", "商家 shop"},
                                                         {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_);
  }

  // The run failed with `description`, and both its log and its result
  // say so.
  // A run that had changed the account adds to its ERROR entry that it was
  // put back, and its alert tells a merchant so in words of its own.
  void expectFailure(const std::vector<std::string>& log, const std::string& description) {
    ASSERT_GE(log.size(), 2u);
    nlohmann::json recorded = result();
    EXPECT_EQ(recorded.value("outcome", ""), "failed");
    EXPECT_EQ(recorded.value("error_message", ""), description);
    if (recorded["rolled_back"].is_null()) {
      EXPECT_EQ(log[log.size() - 2], "ERROR: " + description);
      EXPECT_EQ(log.back(), "HEADLESS_ALERT: 安装失败 - " + description + "\n\n日志位置：\n" +
                                logPath().string());
      return;
    }
    EXPECT_EQ(recorded["rolled_back"], true);
    EXPECT_TRUE(log[log.size() - 2].starts_with(
        "ERROR: " + description + " (rolled back: the account is as it was before the run"))
        << log[log.size() - 2];
    EXPECT_TRUE(log.back().starts_with("HEADLESS_ALERT: 安装失败 - 安装没有完成：")) << log.back();
    EXPECT_NE(log.back().find("账号已恢复为安装前的样子"), std::string::npos) << log.back();
  }

  // The error's own description in an ERROR entry, without the note on
  // putting the account back.
  static std::string descriptionIn(const std::string& entry) {
    std::string text = entry.substr(7);
    size_t note = text.find(" (rolled back: ");
    if (note == std::string::npos) note = text.find(" (not rolled back: ");
    return note == std::string::npos ? text : text.substr(0, note);
  }

  // Fills the home so that exactly `bytes` stay free, and checks that the
  // measurement came true.
  void leaveFree(std::uint64_t bytes) {
    testing::fillLeaving(home_ / "填充.bin", bytes);
    ASSERT_EQ(testing::freeBytes(home_), bytes);
  }

  testing::TempDir temp_;
  fs::path home_ = temp_ / "home 家";
  fs::path package_ = temp_ / "package root";
  fs::path installer_;
  std::optional<testing::ScopedMount> mount_;  // goes before temp_
};

TEST_F(FullDiskTest, FailingBackupNamesTheFileAndRemovesNothing) {
  // The merchant's own large file in a directory the package owns: the
  // backup must copy it, and that is where the space runs out.
  fs::path big = target() / "workspaces/商家资料/大文件.bin";
  testing::writeFile(big, std::string(kBigFileSize, 'b'));
  Tree before = filesBelow(target());
  // Everything else in the account fits in the backup with room to spare;
  // the big file needs twice what is left after that.
  std::uint64_t others = testing::allocatedBytes(target()) - kBigFileSize;
  leaveFree(others + kBigFileSize / 2);

  std::vector<std::string> log = run();

  fs::path backup = backupDirectory();
  ASSERT_FALSE(backup.empty());
  expectFailure(log, "write \"" + (backup / "workspaces/商家资料/大文件.bin").string() +
                         "\": No space left on device");
  EXPECT_EQ(changedPaths(before, filesBelow(target())), std::vector<std::string>{});
  // No truncated copy passes for the original, and no snapshot was written
  // for an unfinished backup.
  EXPECT_FALSE(fs::exists(backup / "workspaces/商家资料/大文件.bin"));
  for (const auto& [path, bytes] : filesBelow(backup)) {
    EXPECT_TRUE(before.contains(path) && before.at(path) == bytes) << path;
  }
  std::vector<std::string> inBackupRoot;
  for (const auto& entry : fs::directory_iterator(backupRoot())) {
    inBackupRoot.push_back(entry.path().filename().string());
  }
  std::sort(inBackupRoot.begin(), inBackupRoot.end());
  // The run's backup directory and the mark that has the next run remove
  // it: no snapshot.
  EXPECT_EQ(inBackupRoot, (std::vector<std::string>{backup.filename().string(),
                                                    "商家 shop-vesk-unfinished-run.json"}));
  // The next run finds the partial backup by that mark, and removes it.
  fs::remove(home_ / "填充.bin");
  fs::remove(big);
  std::vector<std::string> next = run();
  ASSERT_FALSE(next.empty());
  EXPECT_TRUE(next.back().starts_with("HEADLESS_ALERT: 安装完成")) << next.back();
  EXPECT_TRUE(std::find(next.begin(), next.end(),
                        "Unfinished run found before its first change: removing its partial "
                        "backup " +
                            backup.string()) != next.end());
  EXPECT_FALSE(
      fs::exists(home_ / ".korvo/vesk-install-backups/商家 shop-vesk-unfinished-run.json"));
}

TEST_F(FullDiskTest, FailingPackageCopyPutsTheAccountBackAsItWas) {
  // A large manual in the package: the copy runs out of space on it.
  testing::writeFile(package_ / "manuals/大文件.bin", std::string(kBigFileSize, 'p'));
  const Tree before = testing::treeDetails(target());
  // Room for the backup of the whole account, every other package file in
  // whole pages, the snapshot and the log; not for the big file.
  std::uint64_t packageRest = 0;
  for (const auto& [path, bytes] : filesBelow(package_)) {
    if (path != "manuals/大文件.bin") packageRest += (bytes.size() + 4095) / 4096 * 4096;
  }
  std::uint64_t room = testing::allocatedBytes(target()) + packageRest + kMiB;
  ASSERT_LT(room, kBigFileSize);
  leaveFree(room);

  std::vector<std::string> log = run();

  expectFailure(
      log, "write \"" + (target() / "manuals/大文件.bin").string() + "\": No space left on device");
  EXPECT_TRUE(log.back().starts_with("HEADLESS_ALERT: 安装失败 - 安装没有完成：磁盘空间不足"))
      << log.back();
  EXPECT_NE(log.back().find("请先释放磁盘空间"), std::string::npos) << log.back();
  // Byte for byte, mode for mode: the merchant's own content and every
  // package-owned path are as they were; putting back needed no room.
  EXPECT_EQ(changedPaths(before, testing::treeDetails(target())), std::vector<std::string>{});
  // What the backup held is back in the account: only its record stays.
  EXPECT_EQ(testing::treeContent(backupDirectory()).size(), 1u);
}

TEST_F(FullDiskTest, NoAmountOfFreeSpaceLeavesAnEarlierSuccessOnRecord) {
  // A run with room to spare leaves the record that later runs replace.
  std::vector<std::string> first = run();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(first.back().starts_with("HEADLESS_ALERT: 安装完成")) << first.back();
  ASSERT_EQ(result().value("outcome", ""), "installed");
  // Marked as an earlier run's, since a run in the same second could write
  // the very same bytes.
  const std::string earlierLog =
      "[2000-01-01T00:00:00Z] an earlier run\n" + testing::readFile(logPath());
  nlohmann::json earlier = result();
  earlier["started_at"] = "2000-01-01T00:00:00Z";
  const std::string earlierResult = earlier.dump(2) + "\n";

  // Page by page from no room at all, through a failing backup, snapshot
  // and copy, to room for the whole install.
  for (std::uint64_t pages = 0; pages <= 60; ++pages) {
    std::uint64_t free = pages * 4096;
    SCOPED_TRACE("free bytes: " + std::to_string(free));
    testing::writeFile(logPath(), earlierLog);
    testing::writeFile(resultPath(), earlierResult);
    leaveFree(free);
    std::vector<std::string> log = run();
    fs::remove(home_ / "填充.bin");

    EXPECT_NE(testing::readFile(logPath()), earlierLog) << "the earlier run's log is still there";
    EXPECT_NE(testing::readFile(resultPath()), earlierResult)
        << "the earlier run's result is still there";
    ASSERT_FALSE(log.empty());
    nlohmann::json recorded = result();
    if (log.back().starts_with("HEADLESS_ALERT: 安装完成")) {
      EXPECT_EQ(recorded.value("outcome", ""), "installed");
    } else {
      ASSERT_GE(log.size(), 2u);
      ASSERT_TRUE(log[log.size() - 2].starts_with("ERROR: ")) << log[log.size() - 2];
      expectFailure(log, descriptionIn(log[log.size() - 2]));
    }
  }
}

}  // namespace
}  // namespace vesk
