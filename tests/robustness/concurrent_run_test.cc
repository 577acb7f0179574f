// Two installers for one account must never interleave: the second one
// fails at once, before it changes anything.

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Another process holding the account's lock, as a running installer would.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& lockFile) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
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
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  ~LockHolder() { kill(); }

 private:
  pid_t child_ = -1;
};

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
  fs::path lockFile() const { return home_ / ".korvo" / "vesk-install-backups" / ".商家 1.lock"; }
  std::vector<std::string> run() {
    testing::ProcessResult result =
        testing::runProgram(installer_, package_.path(),
                            {{"VESK_INSTALLER_HEADLESS", "1"},
                             {"VESK_INSTALLER_HOME", home_.path().string()},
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
  LockHolder holder(lockFile());
  auto before = testing::treeContent(home_ / ".korvo");
  std::vector<std::string> log = run();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "ERROR: 另一个安装器正在安装此账号：商家 1");
  EXPECT_EQ(testing::treeContent(home_ / ".korvo"), before);
  // A fleet tool must not take the turned-away run for a half-done one.
  nlohmann::json result = nlohmann::json::parse(
      testing::readFile(home_ / "Library/Logs/VESK-KorvoVuvo-Installer.result.json"), nullptr,
      false);
  EXPECT_EQ(result.value("error_code", 0), 13) << result.dump();
  EXPECT_EQ(result.value("changes_started", true), false) << result.dump();
}

TEST_F(ConcurrentRunTest, LockOfACrashedInstallerIsNoObstacle) {
  LockHolder holder(lockFile());
  holder.kill();
  std::vector<std::string> log = run();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
}

TEST_F(ConcurrentRunTest, OtherAccountsAreNotBlocked) {
  LockHolder holder(home_ / ".korvo" / "vesk-install-backups" / ".other.lock");
  std::vector<std::string> log = run();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
}

}  // namespace
}  // namespace vesk
