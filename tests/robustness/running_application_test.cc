// A headless run leaves the application running, and it may save files into
// a package agent's directory at any moment. Whatever stands in such a
// directory when the run takes it out of the account must be in the backup.
// The crash preload library's hook plays the application: it writes files at
// an exact point of the run, while the installer waits.

#include <gtest/gtest.h>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"
#include "test_locations.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr int kSavedFiles = 40;

// A shell command that saves kSavedFiles files into `directory`.
std::string savingCommand(const fs::path& directory) {
  return "i=0; while [ $i -lt " + std::to_string(kSavedFiles) + " ]; do echo \"saved $i\" > '" +
         directory.string() + "'/saved-$i.md; i=$((i+1)); done";
}

class RunningApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeSamplePackage(package_.path());
    testing::writeFile(agent() / "profile.jsonc", "old profile");
    testing::writeFile(agent() / "memory" / "notes.md", "old notes");
    testing::writeFile(account() / "agents" / "我的助手" / "profile.jsonc", "{}");
    installer_ = testing::copyInstallerTo(bin_.path());
  }

  fs::path account() const { return home_ / ".korvo" / "accounts" / "商家 1"; }
  fs::path agent() const { return account() / "agents" / "alpha-agent"; }
  fs::path backupRoot() const { return home_ / ".korvo" / "vesk-install-backups"; }

  // Runs the installer with the application saving into the agent's
  // directory right after the run names an entry holding `hookAfter`.
  std::vector<std::string> runSavingAfter(const std::string& hookAfter) {
    testing::ProcessResult result =
        testing::runProgram(installer_, package_.path(),
                            {{"VESK_INSTALLER_HEADLESS", "1"},
                             {"VESK_INSTALLER_HOME", home_.path().string()},
                             {"VESK_INSTALLER_NO_OPEN_KORVO", "1"},
                             {"LD_PRELOAD", VESK_CRASH_PRELOAD},
                             {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
                             {"VESK_HOOK_AFTER", hookAfter},
                             {"VESK_HOOK_COMMAND", savingCommand(agent())}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_.path());
  }

  // The agent's directory in the run's backup.
  fs::path backedUpAgent() const {
    for (const auto& entry : fs::directory_iterator(backupRoot())) {
      if (entry.is_directory()) return entry.path() / "agents" / "alpha-agent";
    }
    return {};
  }

  testing::TempDir home_;
  testing::TempDir package_;
  testing::TempDir bin_;
  fs::path installer_;
};

TEST_F(RunningApplicationTest, FilesSavedAfterTheSnapshotAreInTheBackup) {
  // The backup's record is the last thing written before anything leaves
  // the account, so files saved right after it are the last chance to be
  // lost.
  std::vector<std::string> log = runSavingAfter(".vesk-run-record.json");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();

  fs::path saved = backedUpAgent();
  EXPECT_EQ(testing::readFile(saved / "profile.jsonc"), "old profile");
  EXPECT_EQ(testing::readFile(saved / "memory" / "notes.md"), "old notes");
  for (int i = 0; i < kSavedFiles; ++i) {
    std::string name = "saved-" + std::to_string(i) + ".md";
    EXPECT_EQ(testing::readFile(saved / name), "saved " + std::to_string(i) + "\n") << name;
  }
}

TEST_F(RunningApplicationTest, BackupsOnAnotherFileSystemMissNothingEither) {
  // The agent's directory is copied and removed entry by entry then; files
  // saved while that goes on must reach the backup too.
  if (std::string why = testing::mountingUnavailable(); !why.empty()) {
    GTEST_SKIP() << "no second file system for the backups: " << why;
  }
  struct Case {
    const char* name;
    std::string hookAfter;
  } cases[] = {
      {"saved after the backup's record", ".vesk-run-record.json"},
      {"saved while the directory is being moved", "notes.md"},
  };
  for (const Case& c : cases) {
    fs::remove_all(home_ / ".korvo");
    SetUp();
    fs::create_directories(backupRoot());
    testing::ScopedMount backups = testing::ScopedMount::tmpfs(backupRoot(), 16 << 20);

    std::vector<std::string> log = runSavingAfter(c.hookAfter);

    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
    fs::path saved = backedUpAgent();
    EXPECT_EQ(testing::readFile(saved / "memory" / "notes.md"), "old notes") << c.name;
    for (int i = 0; i < kSavedFiles; ++i) {
      std::string name = "saved-" + std::to_string(i) + ".md";
      EXPECT_EQ(testing::readFile(saved / name), "saved " + std::to_string(i) + "\n")
          << c.name << ": " << name;
    }
  }
}

}  // namespace
}  // namespace vesk
