// Root runs on a machine shared with other local users: an administrator
// rolls out as root, and another user controls what they can (a working
// directory, data directories in an environment root kept, a tree inside
// root's home). Nothing such a user planted may be installed, run as root,
// asked to quit or given root's files; the launched application is the
// home owner's, in the home owner's environment.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/throwaway_user.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kAccount = "商家 1";

// Uses lchown so that a symbolic link inside the tree changes its own owner and never its
// target's; the iterator does not follow directory links either, so only entries really under root
// are handed over.
void chownTree(const fs::path& root, uid_t user, gid_t group) {
  ::lchown(root.c_str(), user, group);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), user, group);
  }
}

// Reads with lstat, so for a link the owner reported is the link's own, matching what chownTree
// sets.
uid_t ownerOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_uid;
}

// Waits up to a few seconds for `path` to appear (a detached launch).
bool appears(const fs::path& path) {
  // Polls every 50 ms for 100 tries, so it returns true as soon as the path exists and false after
  // about five seconds.
  for (int tries = 0; tries < 100; ++tries) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Each test gets a fresh temporary directory and two throwaway users: the merchant, who owns the
// account's home, and a neighbour, who owns whatever the test plants. Both are optional because
// they are created only after SetUp knows such users can exist.
class RootNeighboursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here, before emplace, means no user is created on a machine that cannot make or
    // remove them.
    if (std::string why = testing::throwawayUsersUnavailable(); !why.empty()) {
      GTEST_SKIP() << "root runs not tested: " << why;
    }
    // The merchant's home in the user database is a different folder from home(), where the
    // account lives, so a test can tell which of the two the run used.
    merchant_.emplace(merchantsOwnHome());
    neighbour_.emplace();
    // Others reach what the test gives them through its directory.
    fs::permissions(temp_.path(), fs::perms(0711));
    testing::writeSampleInstall(account());
    // Later tests check that this exact content survives, as the sign that nothing planted
    // replaced the merchant's own agent.
    testing::writeFile(account() / "agents/自己的 agent/profile.jsonc", "merchant's own");
    // installEnvironment points HOME and XDG_DATA_HOME at these two folders, so they must exist
    // before any run.
    fs::create_directories(rootHome());
    fs::create_directories(emptyDataHome());
  }

  fs::path home() const { return temp_ / "home 家"; }
  fs::path account() const { return home() / ".korvo/accounts" / kAccount; }
  // Where the user database says the merchant's home is.
  fs::path merchantsOwnHome() const { return temp_ / "merchant own 自己"; }
  fs::path rootHome() const { return temp_ / "root home 根"; }
  fs::path emptyDataHome() const { return temp_ / "root data 空"; }

  // A bundle as a deployment tool stages it: the installer and the restore
  // tool with the sample package, in a folder only root may enter.
  fs::path stageBundle(fs::perms packageMode) {
    // The layout is Contents/MacOS for both tools and Contents/Resources/vesk-package for the
    // package, and the MacOS folder is returned. packageMode alone decides whether anyone but root
    // may read the package.
    fs::path staging = temp_ / "staging 暂存";
    fs::path contents = staging / "VESK-Installer.app/Contents";
    fs::create_directories(contents / "MacOS");
    fs::copy_file(testing::bundledInstaller(), contents / "MacOS/vesk-installer");
    fs::copy_file(testing::bundledRestoreTool(), contents / "MacOS/vesk-restore");
    testing::writeSamplePackage(contents / "Resources/vesk-package");
    // 0755 lets the home owner read the package; 0700 leaves it readable by root only, which is
    // the case that must stop the run.
    fs::permissions(contents / "Resources/vesk-package", packageMode);
    fs::permissions(staging, fs::perms(0700));
    return contents / "MacOS";
  }

  // Another user's package in a folder they own: it names the merchant's
  // own agent, so a restore that used it would take that agent away.
  fs::path plantPackage() {
    fs::path planted = temp_ / "planted 植入";
    testing::writeSamplePackage(planted);
    nlohmann::json manifest = nlohmann::json::parse(testing::sampleManifestText());
    // The added id matches the merchant's own agent, and 植入.md is a marker: finding it in the
    // account would mean the planted package was installed.
    manifest["agents"].push_back({{"id", "自己的 agent"}});
    testing::writeFile(planted / "manifest.json", manifest.dump());
    testing::writeFile(planted / "agents/自己的 agent/profile.jsonc", "planted");
    testing::writeFile(planted / "manuals/植入.md", "planted");
    chownTree(planted, neighbour_->uid(), neighbour_->gid());
    return planted;
  }

  std::map<std::string, std::string> installEnvironment(const fs::path& home) const {
    // Root's identity variables, a short PATH, an empty data home and a data-dirs path that is
    // never created, so no desktop file is found unless a test overrides XDG_DATA_DIRS.
    // VESK_INSTALLER_NO_OPEN_KORVO is left out; tests that must not launch the application add it.
    return {{"VESK_INSTALLER_HEADLESS", "1"},
            {"VESK_INSTALLER_HOME", home.string()},
            {"VESK_INSTALLER_ACCOUNT", kAccount},
            {"HOME", rootHome().string()},
            {"USER", "root"},
            {"LOGNAME", "root"},
            {"PATH", "/usr/bin:/bin"},
            {"XDG_DATA_HOME", emptyDataHome().string()},
            {"XDG_DATA_DIRS", (temp_ / "no data").string()},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }

  void giveHomeToMerchant() {
    // Done after SetUp has written the account, so every file the fixture made belongs to the
    // merchant; 0700 then keeps every other user out of the home.
    chownTree(home(), merchant_->uid(), merchant_->gid());
    fs::permissions(home(), fs::perms(0700));
  }

  // A data directory holding the application's desktop file, which runs
  // `script` (a shell script written to `scriptPath`).
  fs::path writeDataDirectory(const fs::path& data, const fs::path& scriptPath,
                              const std::string& script) {
    // The desktop file's Exec quotes the script path in single quotes because the path contains
    // spaces.
    testing::writeFile(scriptPath, "#!/bin/sh\n" + script);
    fs::permissions(scriptPath, fs::perms(0755));
    testing::writeFile(
        data / "applications/app.korvo.vuvo.desktop",
        "[Desktop Entry]\nType=Application\nName=Korvo Vuvo\nExec='" + scriptPath.string() + "'\n");
    return data;
  }

  testing::TempDir temp_;
  std::optional<testing::ThrowawayUser> merchant_;
  std::optional<testing::ThrowawayUser> neighbour_;
};

TEST_F(RootNeighboursTest, TheBundlesPackageIsReadBeforeRootIsGivenUp) {
  // The installer is given the neighbour's planted folder; success, no 植入.md and the untouched
  // agent show that the package installed was the bundle's own.
  fs::path bin = stageBundle(fs::perms(0755));
  fs::path planted = plantPackage();
  giveHomeToMerchant();
  std::map<std::string, std::string> environment = installEnvironment(home());
  environment["VESK_INSTALLER_NO_OPEN_KORVO"] = "1";

  testing::ProcessResult installed =
      testing::runProgram(bin / "vesk-installer", planted, environment);

  EXPECT_EQ(installed.exitStatus, 0);
  std::vector<std::string> log = testing::logMessages(home());
  ASSERT_FALSE(log.empty());
  // The completion alert is the log's last line.
  EXPECT_TRUE(log.back().starts_with("HEADLESS_ALERT: 安装完成 - ")) << log.back();
  EXPECT_FALSE(fs::exists(account() / "manuals/植入.md"));
  EXPECT_EQ(testing::readFile(account() / "agents/自己的 agent/profile.jsonc"), "merchant's own");

  testing::RunOptions options;
  // The restore is also given the planted folder; a restore that took the planted manifest would
  // remove the merchant's own agent and fail the check below.
  options.arguments = {"restore", "--account", kAccount,       "--latest",
                       "--yes",   "--home",    home().string()};
  testing::ProcessResult restored = testing::runProgram(
      bin / "vesk-restore", planted, {{"ASAN_OPTIONS", "detect_leaks=0"}}, options);

  EXPECT_EQ(restored.exitStatus, 0) << restored.standardError;
  EXPECT_EQ(testing::readFile(account() / "agents/自己的 agent/profile.jsonc"), "merchant's own");
}

TEST_F(RootNeighboursTest, ABundlesPackageTheOwnerCannotReadStopsTheRun) {
  // With 0700 the package is readable by root only, so the run must refuse it rather than install
  // anything.
  fs::path bin = stageBundle(fs::perms(0700));
  fs::path planted = plantPackage();
  giveHomeToMerchant();
  // The snapshot covers all of .korvo, including the backup folders, so the comparison also shows
  // that no backup was written.
  const Tree before = testing::treeContent(home() / ".korvo");
  std::map<std::string, std::string> environment = installEnvironment(home());
  environment["VESK_INSTALLER_NO_OPEN_KORVO"] = "1";

  testing::ProcessResult installed =
      testing::runProgram(bin / "vesk-installer", planted, environment);

  // The process exits 0 even though the install failed; the failure is reported by the ERROR entry
  // just before the final alert.
  EXPECT_EQ(installed.exitStatus, 0);
  std::vector<std::string> log = testing::logMessages(home());
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(log[log.size() - 2].starts_with("ERROR: 安装包目录无法读取："))
      << log[log.size() - 2];
  EXPECT_EQ(testing::treeContent(home() / ".korvo"), before);

  testing::RunOptions options;
  options.arguments = {"restore", "--account", kAccount,       "--latest",
                       "--yes",   "--home",    home().string()};
  testing::ProcessResult restored = testing::runProgram(
      bin / "vesk-restore", planted, {{"ASAN_OPTIONS", "detect_leaks=0"}}, options);

  // The restore refuses for the same reason, with exit status 1, and again changes nothing under
  // .korvo.
  EXPECT_EQ(restored.exitStatus, 1);
  EXPECT_NE(restored.standardError.find("安装包目录无法读取："), std::string::npos)
      << restored.standardError;
  EXPECT_EQ(testing::treeContent(home() / ".korvo"), before);
}

TEST_F(RootNeighboursTest, TheIdentityIsThatOfTheAccountTreesOwner) {
  // Root's own home, holding a merchant's tree.
  fs::rename(home() / ".korvo", rootHome() / ".korvo");
  fs::path home = rootHome();
  fs::path target = home / ".korvo/accounts" / kAccount;
  chownTree(home / ".korvo", merchant_->uid(), merchant_->gid());
  // The merchant's home from the user database must exist and be theirs, because the log is
  // expected there.
  fs::create_directories(merchantsOwnHome());
  chownTree(merchantsOwnHome(), merchant_->uid(), merchant_->gid());
  std::map<std::string, std::string> environment = installEnvironment(home);
  environment["VESK_INSTALLER_NO_OPEN_KORVO"] = "1";

  EXPECT_EQ(testing::runProgram(testing::bundledInstaller(), temp_.path(), environment).exitStatus,
            0);

  EXPECT_TRUE(fs::exists(target / "vesk-install-report.json"));
  // Every entry is checked, including files the run created, so anything written as root would
  // show up with the wrong owner.
  for (const auto& entry : fs::recursive_directory_iterator(home / ".korvo")) {
    EXPECT_EQ(ownerOf(entry.path()), merchant_->uid()) << entry.path();
  }
  // The merchant cannot write into root's home: the log is in their own.
  std::vector<std::string> log = testing::logMessages(merchantsOwnHome());
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().starts_with("HEADLESS_ALERT: 安装完成 - ")) << log.back();
}

TEST_F(RootNeighboursTest, AUsersLinkAtTheBackupRootChangesNoRootDirectory) {
  fs::rename(home() / ".korvo", rootHome() / ".korvo");
  fs::path home = rootHome();
  fs::path rootDirectory = temp_ / "root dir 根目录";
  fs::create_directories(rootDirectory);
  fs::permissions(rootDirectory, fs::perms(0755));
  // chownTree later gives this link to the merchant, while its target stays a root directory with
  // mode 0755.
  fs::create_symlink(rootDirectory, home / ".korvo/vesk-install-backups");
  chownTree(home / ".korvo", merchant_->uid(), merchant_->gid());
  std::map<std::string, std::string> environment = installEnvironment(home);
  environment["VESK_INSTALLER_NO_OPEN_KORVO"] = "1";

  EXPECT_EQ(testing::runProgram(testing::bundledInstaller(), temp_.path(), environment).exitStatus,
            0);

  struct stat status {};
  ::stat(rootDirectory.c_str(), &status);
  // Masking with 07777 keeps the permission and special bits and drops the file type; the mode
  // must still be 0755 and the directory empty.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_TRUE(fs::is_empty(rootDirectory));
  EXPECT_EQ(
      testing::readFile(home / ".korvo/accounts" / kAccount / "agents/自己的 agent/profile.jsonc"),
      "merchant's own");
}

TEST_F(RootNeighboursTest, AUsersAccountInRootsTreeStopsTheRun) {
  fs::rename(home() / ".korvo", rootHome() / ".korvo");
  fs::path home = rootHome();
  fs::path target = home / ".korvo/accounts" / kAccount;
  // Only the account directory goes to the merchant; .korvo and accounts above it stay root's, so
  // owners inside the tree disagree.
  chownTree(target, merchant_->uid(), merchant_->gid());
  const Tree before = testing::treeContent(home / ".korvo");
  std::map<std::string, std::string> environment = installEnvironment(home);
  environment["VESK_INSTALLER_NO_OPEN_KORVO"] = "1";

  EXPECT_EQ(testing::runProgram(testing::bundledInstaller(), temp_.path(), environment).exitStatus,
            0);

  std::vector<std::string> log = testing::logMessages(home);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "ERROR: 账号目录树的所有者与上级目录不一致：" + target.string());
  EXPECT_EQ(testing::treeContent(home / ".korvo"), before);

  testing::RunOptions options;
  options.arguments = {"restore", "--account", kAccount,     "--latest",
                       "--yes",   "--home",    home.string()};
  // The restore gets only HOME, yet must detect the same owner mismatch and refuse with exit
  // status 1.
  testing::ProcessResult restored = testing::runProgram(testing::bundledRestoreTool(), temp_.path(),
                                                        {{"HOME", home.string()}}, options);
  EXPECT_EQ(restored.exitStatus, 1);
  EXPECT_NE(restored.standardError.find("账号目录树的所有者与上级目录不一致："), std::string::npos)
      << restored.standardError;
  EXPECT_EQ(testing::treeContent(home / ".korvo"), before);
}

TEST_F(RootNeighboursTest, DesktopFilesOthersCanChangeAreIgnored) {
  // Root's own home: no identity is given up, and the desktop file found in
  // the data directories the environment names would run as root.
  fs::rename(home() / ".korvo", rootHome() / ".korvo");
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> prepare;
    bool launched;
  };
  const Case cases[] = {
      {"another user's data directory",
       [&](const fs::path& data) { chownTree(data, neighbour_->uid(), neighbour_->gid()); }, false},
      {"root's folder anyone may write into",
       [](const fs::path& data) { fs::permissions(data / "applications", fs::perms(0777)); },
       false},
      {"another user's desktop file in root's folder",
       [&](const fs::path& data) {
         ::lchown((data / "applications/app.korvo.vuvo.desktop").c_str(), neighbour_->uid(),
                  neighbour_->gid());
       },
       false},
      {"root's own data directory", [](const fs::path&) {}, true},
  };
  // Each case uses its own numbered data folder, script and marker, so one case's launch can never
  // satisfy another case's check.
  int index = 0;
  for (const Case& c : cases) {
    fs::path data = temp_ / ("data 数据 " + std::to_string(++index));
    fs::path marker = temp_ / ("ran " + std::to_string(index));
    // The script writes its user id to the marker, so the marker exists only if the desktop file's
    // Exec really ran.
    writeDataDirectory(data, temp_ / ("scripts 脚本") / ("korvo " + std::to_string(index)),
                       "id -u > '" + marker.string() + "'\n");
    c.prepare(data);
    std::map<std::string, std::string> environment = installEnvironment(rootHome());
    // VESK_INSTALLER_NO_OPEN_KORVO is not set here, so the installer is free to launch the
    // application.
    environment["XDG_DATA_DIRS"] = data.string();

    EXPECT_EQ(
        testing::runProgram(testing::bundledInstaller(), temp_.path(), environment).exitStatus, 0);

    if (c.launched) {
      EXPECT_TRUE(appears(marker)) << c.name;
    } else {
      // A launch is detached and may lag the installer's exit, so the test waits half a second
      // before asserting that none happened.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(fs::exists(marker)) << c.name;
    }
  }
}

TEST_F(RootNeighboursTest, TheRestoreAsksNoProcessAnotherUsersDesktopFileNamesToQuit) {
  fs::rename(home() / ".korvo", rootHome() / ".korvo");
  std::map<std::string, std::string> environment = installEnvironment(rootHome());
  environment["VESK_INSTALLER_NO_OPEN_KORVO"] = "1";
  ASSERT_EQ(testing::runProgram(testing::bundledInstaller(), temp_.path(), environment).exitStatus,
            0);
  // A root process running a program the neighbour's desktop file names.
  fs::path program = temp_ / "root tools 工具" / "长睡";
  fs::create_directories(program.parent_path());
  // A private copy of sleep at a path only this test uses, so the desktop file names a program
  // that only the child below runs.
  fs::copy_file("/bin/sleep", program);
  fs::path data = temp_ / "neighbour data 邻居";
  testing::writeFile(
      data / "applications/app.korvo.vuvo.desktop",
      "[Desktop Entry]\nType=Application\nName=Korvo Vuvo\nExec='" + program.string() + "' 600\n");
  chownTree(data, neighbour_->uid(), neighbour_->gid());
  pid_t child = ::fork();
  // The child runs the copy for 600 seconds; if exec fails it exits with 127 at once.
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), "600", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // The pause gives exec time to replace the child before the restore looks at running processes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  testing::RunOptions options;
  options.arguments = {"restore", "--account", kAccount,           "--latest",
                       "--yes",   "--home",    rootHome().string()};
  testing::ProcessResult restored =
      testing::runProgram(testing::bundledRestoreTool(), temp_.path(),
                          {{"HOME", rootHome().string()},
                           {"XDG_DATA_HOME", emptyDataHome().string()},
                           {"XDG_DATA_DIRS", data.string()}},
                          options);

  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended, so
  // this records whether the restore ended it before the test kills and reaps the child itself.
  pid_t ended = ::waitpid(child, &status, WNOHANG);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(restored.exitStatus, 0) << restored.standardError;
  EXPECT_EQ(ended, 0) << "the root process was ended";
}

TEST_F(RootNeighboursTest, TheApplicationStartsInTheHomeOwnersEnvironment) {
  giveHomeToMerchant();
  fs::path out = temp_ / "out 输出";
  fs::create_directories(out);
  // Mode 0777 lets the merchant's launched process write the report into a folder root created.
  fs::permissions(out, fs::perms(0777));
  fs::path report = out / "environment.txt";
  // The script writes to a .part file and renames it, so appears() sees only a complete report.
  fs::path data = writeDataDirectory(
      temp_ / "data 数据", temp_ / "scripts 脚本" / "korvo",
      "{ id -u; echo \"$HOME\"; echo \"$USER\"; echo \"$LOGNAME\"; pwd; } > '" + report.string() +
          ".part' && mv '" + report.string() + ".part' '" + report.string() + "'\n");
  std::map<std::string, std::string> environment = installEnvironment(home());
  environment["XDG_DATA_DIRS"] = data.string();

  EXPECT_EQ(testing::runProgram(testing::bundledInstaller(), temp_.path(), environment).exitStatus,
            0);

  ASSERT_TRUE(appears(report));
  // Expected: the merchant's uid, HOME and working directory both equal to home(), not the
  // merchant's database home, and USER and LOGNAME both the merchant's name.
  EXPECT_EQ(testing::readFile(report), std::to_string(merchant_->uid()) + "\n" + home().string() +
                                           "\n" + merchant_->name() + "\n" + merchant_->name() +
                                           "\n" + home().string() + "\n");
}

}  // namespace
}  // namespace vesk
