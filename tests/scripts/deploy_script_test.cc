// The script a deployment tool runs: it installs headless with the real
// installer and answers with an exit status read from the result file only.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/file_lock.h"
#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "test_locations.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Runs the script shipped in the bundle, as a deployment tool does, with
// `home` as VESK_INSTALLER_HOME (padded with white space) unless empty.
testing::ProcessResult runScript(const fs::path& workingDirectory, const fs::path& home,
                                 std::vector<std::string> arguments = {},
                                 bool obeyFileModes = false) {
  // Each argument after the script path is passed on to it, so an empty vector lets the script
  // look for the installer it ships with.
  testing::RunOptions options;
  options.arguments = {VESK_DEPLOY_SCRIPT};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.obeyFileModes = obeyFileModes;
  options.timeout = std::chrono::seconds(120);
  // PATH holds only system directories and HOME points nowhere, so the script can name a home only
  // through VESK_INSTALLER_HOME.
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}};
  // The leading space and trailing newline mean the script must trim the value before using it; an
  // empty `home` leaves the variable unset, which the root refusal case relies on.
  if (!home.empty()) environment["VESK_INSTALLER_HOME"] = " " + home.string() + "\n";
  return testing::runProgram("/bin/bash", workingDirectory, environment, options);
}

TEST(DeployScriptTest, OneLineTellsOutcomeAccountCodeAndMessage) {
  struct Case {
    const char* name;
    // Given the home; prepares it.
    std::function<void(const fs::path&)> prepare;
    int status;
    // A line ending in "*" is compared as a prefix with the star stripped, because the "no result"
    // message carries details that vary; any other line must match standard output exactly.
    std::string line;  // what the script prints; "*" ends a prefix
    // Only the case that depends on a read-only directory sets this, since a process that ignores
    // file modes could replace the earlier result anyway.
    bool obeyFileModes = false;
  };
  const fs::path logs = "Library/Logs";
  const Case cases[] = {
      {"installed: the account chosen is named",
       [](const fs::path& home) {
         testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
         // Two accounts exist but only "商家 1" holds an install, and the expected line names that
         // one.
         fs::create_directories(home / ".korvo/accounts/商家 2");
       },
       0, "installed account_id=\"商家 1\" error_code=null error_message=null\n"},
      {"failed: no accounts root", [](const fs::path&) {}, 1,
       "failed account_id=null error_code=2 "
       "error_message=\"未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。\"\n"},
      {"failed: no account yet",
       [](const fs::path& home) { fs::create_directories(home / ".korvo/accounts"); }, 1,
       "failed account_id=null error_code=2 "
       "error_message=\"未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。\"\n"},
      {"no result: the log folder is a file",
       [&](const fs::path& home) {
         testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
         // A plain file where the log folder belongs leaves nowhere to write the result file,
         // which the script reports as status 3.
         testing::writeFile(home / logs, "");
       },
       3, "no result: *"},
      // An earlier success that cannot be replaced must not be read as this
      // run's outcome.
      {"no result: an earlier result that cannot be replaced",
       [&](const fs::path& home) {
         testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
         testing::writeFile(home / logs / "VESK-KorvoVuvo-Installer.result.json",
                            "{\n  \"outcome\": \"installed\"\n}\n");
         // With the folder at 0555 the earlier "installed" result stays in place, so the script
         // must not read it back as this run's outcome.
         fs::permissions(home / logs, fs::perms(0555));
       },
       3, "no result: *", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An unusable case is reported and passed over with continue rather than GTEST_SKIP, so the
    // remaining cases still run.
    if (c.obeyFileModes) {
      if (std::string why = testing::fileModesCannotBeObeyed(); !why.empty()) {
        std::cout << "skipped: " << why << "\n";
        continue;
      }
    }
    // Each case gets its own temporary directory, so nothing one case prepares leaks into the
    // next.
    testing::TempDir temp;
    fs::path home = temp / "home 家";
    fs::create_directories(home);
    c.prepare(home);
    testing::ProcessResult result = runScript(temp.path(), home, {}, c.obeyFileModes);
    EXPECT_EQ(result.exitStatus, c.status) << result.standardOutput << result.standardError;
    if (c.line.ends_with("*")) {
      EXPECT_TRUE(result.standardOutput.starts_with(c.line.substr(0, c.line.size() - 1)))
          << result.standardOutput;
    } else {
      EXPECT_EQ(result.standardOutput, c.line);
    }
    // Standard error must stay empty on failures too; the outcome travels only on standard output
    // and in the exit status.
    EXPECT_EQ(result.standardError, "");
  }
}

TEST(DeployScriptTest, FindsTheInstallerItShipsWithOrTheOneNamed) {
  testing::TempDir temp;
  fs::path home = temp / "home 家";
  testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
  // The bundle directory is taken three levels above the installer executable, so the script must
  // accept either the bundle or the executable itself.
  fs::path bundle = testing::bundledInstaller().parent_path().parent_path().parent_path();
  // The loop runs three forms: no argument, the bundle, and the installer path.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {bundle.string()}, {testing::bundledInstaller().string()}}) {
    testing::ProcessResult result = runScript(temp.path(), home, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  }
  // A named installer that does not exist gives status 4 and leaves standard output empty.
  testing::ProcessResult missing = runScript(temp.path(), home, {(temp / "无此.app").string()});
  EXPECT_EQ(missing.exitStatus, 4);
  EXPECT_EQ(missing.standardOutput, "");
  EXPECT_TRUE(missing.standardError.starts_with("no installer at ")) << missing.standardError;
}

// A typo in the home, or root forgetting to name one, must not install
// into, or create folders under, a home nobody meant.
TEST(DeployScriptTest, AHomeThatDoesNotExistOrIsNotNamedByRootIsRefused) {
  testing::TempDir temp;
  fs::path home = temp / "无此 用户";
  testing::ProcessResult result = runScript(temp.path(), home);
  EXPECT_EQ(result.exitStatus, 5) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.standardOutput, "refused: the home " + home.string() + " does not exist\n");
  // A refused home must not be created as a side effect.
  EXPECT_FALSE(fs::exists(home));

  // The non-root half has already been checked, so this returns instead of skipping the whole
  // test.
  if (::geteuid() != 0) {
    std::cout << "skipped the root case: not running as root\n";
    return;
  }
  // An empty path leaves VESK_INSTALLER_HOME unset, which root is not allowed to do.
  result = runScript(temp.path(), "");
  EXPECT_EQ(result.exitStatus, 5) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.standardOutput,
            "refused: as root, name the merchant's home in VESK_INSTALLER_HOME\n");
}

TEST(DeployScriptTest, AnInstallerRunningForTheHomeIsLeftAlone) {
  testing::TempDir temp;
  fs::path home = temp / "home 家";
  testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
  fs::path result = home / "Library/Logs/VESK-KorvoVuvo-Installer.result.json";
  testing::writeFile(result, "{\n  \"outcome\": \"running\"\n}\n");
  // The lock stays held until `running` leaves scope, so the script sees another installer working
  // on the home for the whole run.
  std::optional<platform::ExclusiveLock> running = platform::tryLockDirectory(home);
  ASSERT_TRUE(running);
  testing::ProcessResult refused = runScript(temp.path(), home);
  EXPECT_EQ(refused.exitStatus, 5) << refused.standardOutput << refused.standardError;
  EXPECT_EQ(refused.standardOutput,
            "refused: another installer is running for the home " + home.string() + "\n");
  // The "running" result belongs to the other installer and must stay untouched.
  EXPECT_EQ(testing::readFile(result), "{\n  \"outcome\": \"running\"\n}\n");
}

// What a fleet administrator does: root runs the shipped script for a
// merchant, a throwaway user here (an unused id owning a temporary home).
TEST(DeployScriptTest, AsRootForAMerchantItInstallsAsThemAndNamesTheAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  uid_t id = 0;
  // The search stops at the first id that is neither a user nor a group, and zero is kept to mean
  // none was found.
  for (uid_t candidate = 47100; candidate < 60000 && id == 0; ++candidate) {
    if (::getpwuid(candidate) == nullptr && ::getgrgid(candidate) == nullptr) id = candidate;
  }
  if (id == 0) GTEST_SKIP() << "found no unused id";
  // A forked child tries to become the id, and its exit status tells whether this root can change
  // identity; _exit skips the child's exit handlers, so the test process's state is not run twice.
  pid_t probe = ::fork();
  if (probe == 0) {
    gid_t group = id;
    ::_exit(::setgroups(1, &group) == 0 && ::setgid(id) == 0 && ::setuid(id) == 0 ? 0 : 1);
  }
  int probed = 0;
  ::waitpid(probe, &probed, 0);
  if (!WIFEXITED(probed) || WEXITSTATUS(probed) != 0) GTEST_SKIP() << "this root cannot change identity";

  testing::TempDir temp;
  // With 0711 the merchant can pass through the test directory to reach the home but cannot list
  // it.
  fs::permissions(temp.path(), fs::perms(0711));
  fs::path home = temp / "商家 家";
  testing::writeSampleInstall(home / ".korvo/accounts/商家 1");
  fs::create_directories(home / ".korvo/accounts/商家 2");
  ::lchown(home.c_str(), id, id);
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    ::lchown(entry.path().c_str(), id, id);
  }

  testing::ProcessResult result = runScript(temp.path(), home);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.standardOutput,
            "installed account_id=\"商家 1\" error_code=null error_message=null\n");
  struct stat report {};
  // Both the account's report and the result file must belong to the merchant, which shows the
  // script ran the install under their identity.
  ASSERT_EQ(::stat((home / ".korvo/accounts/商家 1/vesk-install-report.json").c_str(), &report), 0);
  EXPECT_EQ(report.st_uid, id);
  struct stat log {};
  ASSERT_EQ(::stat((home / "Library/Logs/VESK-KorvoVuvo-Installer.result.json").c_str(), &log), 0);
  EXPECT_EQ(log.st_uid, id);
}

}  // namespace
}  // namespace vesk
