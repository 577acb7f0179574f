// Deployment tools run installers as root. For a merchant's home the run
// must act as the merchant: everything it creates belongs to them, nothing
// it creates is set-uid, and links the merchant planted give root's powers
// to nobody. The merchant here is a throwaway user: an unused uid and gid
// with no entry in the user database, owning a temporary home.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kAccount = "商家 1";

// An id that names neither a user nor a group on this machine.
uid_t unusedId() {
  for (uid_t id = 47000; id < 60000; ++id) {
    if (::getpwuid(id) == nullptr && ::getgrgid(id) == nullptr) return id;
  }
  return 0;
}

// Why this process cannot play the merchant, or empty when it can.
std::string rootRunUnavailable(uid_t id) {
  if (::geteuid() != 0) return "needs root";
  if (id == 0) return "found no unused uid";
  pid_t child = ::fork();
  if (child == 0) {
    gid_t group = id;
    ::_exit(::setgroups(1, &group) == 0 && ::setgid(id) == 0 && ::setuid(id) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "this root cannot change identity";
  return {};
}

void chownTree(const fs::path& root, uid_t id) {
  ::lchown(root.c_str(), id, id);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), id, id);
  }
}

class RootRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = unusedId();
    if (std::string why = rootRunUnavailable(id_); !why.empty()) {
      GTEST_SKIP() << "root run not tested: " << why;
    }
    // The merchant must reach the home and the package through the
    // test's own directory, which is private to root.
    fs::permissions(temp_.path(), fs::perms(0711));
    testing::writeSamplePackage(package());
    installer_ = testing::copyInstallerTo(temp_ / "bin");
    testing::writeFile(account() / "agents" / "alpha-agent" / "profile.jsonc", "old profile");
    testing::writeFile(account() / "runtime-tools" / "setuid-tool", "#!/bin/sh\n");
    fs::permissions(account() / "runtime-tools" / "setuid-tool", fs::perms(04755));
    testing::writeFile(account() / "runtime-tools" / "api-key.txt", "merchant secret");
    fs::permissions(account() / "runtime-tools" / "api-key.txt", fs::perms(0600));
    // What only root may read or change.
    fs::create_directories(rootOnly());
    fs::permissions(rootOnly(), fs::perms(0700));
    testing::writeFile(rootOnly() / "secret.txt", "root secret");
    testing::writeFile(rootDirectory() / "SHA256SUMS.txt", "root's sums");
  }

  fs::path home() const { return temp_ / "home 家"; }
  fs::path account() const { return home() / ".korvo" / "accounts" / kAccount; }
  fs::path package() const { return temp_ / "package 包"; }
  fs::path rootOnly() const { return temp_ / "root only"; }
  fs::path rootDirectory() const { return temp_ / "root dir"; }

  // Hands the home to the merchant, then runs `program` as root.
  std::vector<std::string> run(const fs::path& program,
                               std::map<std::string, std::string> extra = {}) {
    chownTree(home(), id_);
    fs::permissions(home(), fs::perms(0700));
    std::map<std::string, std::string> environment = {
        {"VESK_INSTALLER_HEADLESS", "1"},
        {"VESK_INSTALLER_HOME", home().string()},
        {"VESK_INSTALLER_ACCOUNT", kAccount},
        {"VESK_INSTALLER_NO_OPEN_KORVO", "1"},
        // Leak checking stops the whole process to look at it, which a
        // process that changed its identity does not allow.
        {"ASAN_OPTIONS", "detect_leaks=0"},
    };
    environment.insert(extra.begin(), extra.end());
    testing::ProcessResult result = testing::runProgram(program, package(), environment);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home());
  }

  // Every entry below the home not owned by the merchant, and every one
  // below the backups that carries a set-uid or set-gid bit.
  std::vector<std::string> foreignOrPrivileged() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
      struct stat status {};
      ::lstat(entry.path().c_str(), &status);
      std::string relative = entry.path().lexically_relative(home()).string();
      if (status.st_uid != id_ || status.st_gid != id_) found.push_back("not theirs: " + relative);
      if (relative.starts_with(".korvo/vesk-install-backups") && (status.st_mode & 06000) != 0) {
        found.push_back("set-uid or set-gid: " + relative);
      }
    }
    return found;
  }

  testing::TempDir temp_;
  uid_t id_ = 0;
  fs::path installer_;
};

TEST_F(RootRunTest, EverythingTheRunCreatesBelongsToTheMerchant) {
  // A link where older installers kept their lock file.
  fs::create_directories(home() / ".korvo" / "vesk-install-backups");
  fs::create_symlink(rootOnly() / "created-by-root",
                     home() / ".korvo" / "vesk-install-backups" / ("." + kAccount + ".lock"));

  std::vector<std::string> log = run(installer_);

  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
  EXPECT_EQ(foreignOrPrivileged(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(rootOnly() / "created-by-root"));
}

TEST_F(RootRunTest, LinksTheMerchantPlantedGiveRootsPowersToNobody) {
  struct Case {
    const char* name;
    std::string owned;
    fs::path target;
  };
  const Case cases[] = {
      {"a root file read into the backup", "manifest.json", rootOnly() / "secret.txt"},
      {"a root directory written into", "checksums", rootDirectory()},
  };
  for (const Case& c : cases) {
    fs::create_directories(account());
    fs::create_symlink(c.target, account() / c.owned);
    const Tree rootsBefore = testing::treeContent(rootDirectory());

    std::vector<std::string> log = run(installer_);

    EXPECT_EQ(testing::treeContent(rootDirectory()), rootsBefore) << c.name;
    for (const auto& [path, content] : testing::treeContent(home())) {
      EXPECT_EQ(content.find("root secret"), std::string::npos) << c.name << ": " << path;
    }
    EXPECT_EQ(foreignOrPrivileged(), std::vector<std::string>{}) << c.name;
    fs::remove_all(home());
  }
}

TEST_F(RootRunTest, TheRestoreToolActsAsTheMerchantToo) {
  run(installer_);
  // Beside the installer, away from the bundle: it reads the package in
  // its working directory, as the installer here does.
  fs::path restoreTool = temp_ / "bin" / "vesk-restore";
  fs::copy_file(testing::bundledRestoreTool(), restoreTool);
  testing::RunOptions options;
  options.arguments = {"restore", "--account", kAccount,       "--latest",
                       "--yes",   "--home",    home().string()};
  testing::ProcessResult result =
      testing::runProgram(restoreTool, package(), {{"ASAN_OPTIONS", "detect_leaks=0"}}, options);

  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(testing::readFile(account() / "agents" / "alpha-agent" / "profile.jsonc"),
            "old profile");
  EXPECT_TRUE(fs::exists(home() / "Library" / "Logs" / "VESK-KorvoVuvo-Restore.log"));
  EXPECT_EQ(foreignOrPrivileged(), std::vector<std::string>{});
}

TEST_F(RootRunTest, WithoutTheMerchantsIdentityNothingChanges) {
  // Root stripped of the power to change identity, as some containers are.
  fs::path wrapper = temp_ / "bin" / "without-setuid.sh";
  testing::writeFile(wrapper,
                     "#!/bin/sh\nexec /usr/bin/setpriv --inh-caps=-setuid,-setgid "
                     "--bounding-set=-setuid,-setgid -- '" +
                         installer_.string() + "'\n");
  fs::permissions(wrapper, fs::perms(0755));
  fs::path rootHome = temp_ / "root home";
  fs::create_directories(rootHome);
  chownTree(home(), id_);
  const Tree before = testing::treeContent(home());

  run(wrapper, {{"HOME", rootHome.string()}});

  EXPECT_EQ(testing::treeContent(home()), before);
  std::vector<std::string> log = testing::logMessages(rootHome);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2],
            "ERROR: 以 root 身份运行时无法切换为主目录所有者的身份：" + home().string());
}

}  // namespace
}  // namespace vesk
