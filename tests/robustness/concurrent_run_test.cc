// Two installers for one account must never interleave: the second one
// fails at once, before it changes anything.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Another process holding the lock on an account directory, as a running
// installer would.
class LockHolder {
 public:
  // Forks a child that takes an exclusive flock on the directory and then waits; the constructor
  // returns only after the child writes a byte on the pipe, so the lock is held before the test
  // starts the installer.
  explicit LockHolder(const fs::path& directory) {
    int ready[2];
    // Without a pipe no child is forked and child_ stays -1, so kill does nothing.
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
      // The lock belongs to the child's open descriptor and lasts until the child dies.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the lock holder did not start";
    ::close(ready[0]);
    ::close(ready[1]);
  }
  // Ends the holder the hard way, as a crash would.
  void kill() {
    // Skips a failed fork and a second call; the destructor calls kill again after an explicit
    // kill.
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  ~LockHolder() { kill(); }

 private:
  pid_t child_ = -1;
};

// Each test gets a fresh home with one account holding the merchant's own agent and notes, a
// sample package, and a copy of the installer in its own folder.
class ConcurrentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeSamplePackage(package_.path());
    testing::writeFile(account() / "agents" / "their-agent" / "profile.jsonc", "{}");
    testing::writeFile(account() / "workspaces" / "mine.md", "merchant notes");
    fs::create_directories(home_ / ".korvo" / "vesk-install-backups");
    installer_ = testing::copyInstallerTo(bin_.path());
  }
  fs::path account() const { return home_ / ".korvo" / "accounts" / "商家 1"; }
  // Runs the installer headless for the given account name and returns its log messages; even a
  // refused run must exit 0 with nothing on standard error.
  std::vector<std::string> run(const std::string& accountID = "商家 1") {
    testing::ProcessResult result =
        testing::runProgram(installer_, package_.path(),
                            {{"VESK_INSTALLER_HEADLESS", "1"},
                             {"VESK_INSTALLER_HOME", home_.path().string()},
                             {"VESK_INSTALLER_ACCOUNT", accountID},
                             {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_.path());
  }

  testing::TempDir home_;
  testing::TempDir package_;
  testing::TempDir bin_;
  fs::path installer_;
};

TEST_F(ConcurrentRunTest, SecondInstallerForTheSameAccountChangesNothing) {
  // Every name of the directory shares its lock: a link in the accounts
  // root is a second name for the same account.
  fs::create_directory_symlink("商家 1", home_ / ".korvo" / "accounts" / "别名");
  LockHolder holder(account());
  auto before = testing::treeContent(home_ / ".korvo");
  // The same directory reached by its real name and by the link; both runs must be refused and
  // change nothing.
  for (const std::string name : {"商家 1", "别名"}) {
    std::vector<std::string> log = run(name);
    ASSERT_GE(log.size(), 2u);
    // The refusal is the second-to-last log message.
    EXPECT_EQ(log[log.size() - 2], "ERROR: 另一个安装器正在安装此账号：" + name);
    EXPECT_EQ(testing::treeContent(home_ / ".korvo"), before) << name;
    // A fleet tool must not take the turned-away run for a half-done one.
    nlohmann::json result = nlohmann::json::parse(
        testing::readFile(home_ / "Library/Logs/VESK-KorvoVuvo-Installer.result.json"), nullptr,
        false);
    // Error code 13 with changes_started false tells a caller the run was refused before it
    // changed anything.
    EXPECT_EQ(result.value("error_code", 0), 13) << result.dump();
    EXPECT_EQ(result.value("changes_started", true), false) << result.dump();
  }
}

TEST_F(ConcurrentRunTest, TheLockLeavesNothingBehind) {
  std::vector<std::string> log = run();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
  // Only backups starting with these two prefixes may remain in the backups folder; nothing else
  // is allowed there.
  for (const auto& entry : fs::directory_iterator(home_ / ".korvo" / "vesk-install-backups")) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.starts_with("商家 1-vesk-before-zovizod-") ||
                name.starts_with("商家 1-non-vesk-snapshot-"))
        << name;
  }
}

TEST_F(ConcurrentRunTest, LockOfACrashedInstallerIsNoObstacle) {
  LockHolder holder(account());
  // SIGKILL ends the child and closes its descriptor, which releases the flock before the
  // installer runs.
  holder.kill();
  std::vector<std::string> log = run();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
}

TEST_F(ConcurrentRunTest, OtherAccountsAreNotBlocked) {
  fs::create_directories(home_ / ".korvo" / "accounts" / "other");
  // A lock on a different account's directory must not stop this account's install.
  LockHolder holder(home_ / ".korvo" / "accounts" / "other");
  std::vector<std::string> log = run();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
}

}  // namespace
}  // namespace vesk
