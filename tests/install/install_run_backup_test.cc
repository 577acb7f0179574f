// The run from the confirmation up to the legacy cleanup: stopping the
// application, the backup, and clearing what the package owns.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app/entry.h"
#include "core/installer_error.h"
#include "core/log.h"
#include "install/install_run.h"
#include "platform/platform_error.h"
#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk::install {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Every file and link below `root` by relative path; a backup's own record
// of its run is left out, as it is nothing of the account's.
std::map<std::string, std::string> treeContent(const fs::path& root) {
  // Directories are dropped so that only files and links are compared. The run-record file at the
  // root is erased because it is not account content.
  std::map<std::string, std::string> tree = testing::withoutDirectories(testing::treeContent(root));
  tree.erase(".vesk-run-record.json");
  return tree;
}

// Keeps entries equal to a prefix or below it; the "/" check stops "agents/beta" from also
// matching a sibling such as "agents/beta2".
std::map<std::string, std::string> under(const std::map<std::string, std::string>& tree,
                                         const std::vector<std::string>& prefixes) {
  std::map<std::string, std::string> kept;
  for (const auto& [path, bytes] : tree) {
    for (const std::string& prefix : prefixes) {
      if (path == prefix || path.starts_with(prefix + "/")) kept[path] = bytes;
    }
  }
  return kept;
}

// A sample package beside an account that already holds old copies of package-owned agents,
// skills, tools, workspace and manifest, plus foreign agents and skills and private sessions.
// Tests use it to tell what is replaced, backed up or left alone.
struct Installation {
  TempDir dir;
  fs::path packageRoot = dir / "package 包";
  fs::path home = dir / "home 家";
  // Default initializers run in declaration order, so dir, packageRoot, home and account are each
  // ready before the next uses them.
  fs::path account = home / ".korvo" / "accounts" / "12345";

  Installation() {
    testing::writeSamplePackage(packageRoot);
    writeFile(account / "agents" / "alpha-agent" / "profile.jsonc", "old profile one");
    writeFile(account / "agents" / "alpha-agent" / ".state", "hidden state");
    writeFile(account / "agents" / "beta" / "memory" / "notes.md", "old notes");
    writeFile(account / "agents" / "their-agent" / "profile.jsonc", "foreign profile");
    writeFile(account / "agents" / "their-agent" / ".secret", "foreign secret");
    writeFile(account / "skills" / "skill-one" / "SKILL.md", "old skill");
    writeFile(account / "skills" / "their-skill" / "SKILL.md", "foreign skill");
    writeFile(account / "runtime-tools" / "tool.sh", "#!/bin/sh\n");
    // A relative link; the backup comparison expects the link itself, not a copy of tool.sh.
    fs::create_symlink("tool.sh", account / "runtime-tools" / "tool-link");
    writeFile(account / "workspaces" / "Zarnet商家AI交付包" / "_legacy" / "old.md", "legacy");
    writeFile(account / "workspaces" / "Zarnet商家AI交付包" / "mine.md", "merchant notes");
    writeFile(account / "manifest.json", "{\"old\": true}");
    writeFile(account / "sessions" / "chat.json", "private chat");
  }
};

// Changes the process working directory for its lifetime and restores the previous one on
// destruction, so runInstall runs from inside the package.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& path) : previous_(fs::current_path()) {
    fs::current_path(path);
  }
  ~CurrentDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Interactive: list, ask 99 to quit before any backup exists, wait 2000 ms, list to confirm, list
// again before relaunching, then launch. Headless: one look and nothing else.
TEST(InstallRunBackup, OnlyAnInteractiveRunStopsTheApplicationAndBeforeTheBackup) {
  struct Case {
    const char* name;
    bool headless;
    std::vector<std::string> calls;
  } cases[] = {
      // The instance quits when asked (looked at after the wait), so the
      // end of the run opens it again.
      {"interactive",
       false,
       {"list", "quit 99 (no backup yet)", "sleep 2000", "list", "list", "launch"}},
      // Headless leaves a running application alone, and starts no second one.
      {"headless", true, {"list"}},
  };
  for (const Case& c : cases) {
    Installation installation;
    CurrentDirectory inPackage(installation.packageRoot);
    core::clearLogForTesting();
    std::vector<std::string> calls;
    // Instance 99 runs until requestQuit clears the list, so later lists report none.
    std::vector<int> running{99};
    platform::TargetApplicationControl control;
    control.runningInstances = [&] {
      calls.push_back("list");
      return running;
    };
    control.requestQuit = [&](int pid) {
      // Records whether the backup root exists yet when the quit is asked, proving the application
      // stops before the backup.
      bool backedUp = fs::exists(backupRootFor(installation.home));
      calls.push_back("quit " + std::to_string(pid) + (backedUp ? "" : " (no backup yet)"));
      running.clear();
    };
    control.sleep = [&](std::chrono::milliseconds duration) {
      calls.push_back("sleep " + std::to_string(duration.count()));
    };
    control.launch = [&] { calls.push_back("launch"); };
    platform::Environment environment{{"VESK_INSTALLER_ACCOUNT", "12345"}};
    if (c.headless) {
      environment["VESK_INSTALLER_HEADLESS"] = "1";
      environment["VESK_INSTALLER_HOME"] = installation.home.string();
    }
    core::ProcessValues values = app::makeProcessValues(
        environment, installation.home, installation.packageRoot,
        [](const platform::Alert&) {
          // Every alert gets the first-button response, so each dialog proceeds with its first
          // choice.
          return platform::AlertAnswer{platform::kFirstButtonResponse, ""};
        },
        control);

    runInstall(values);

    EXPECT_EQ(calls, c.calls) << c.name;
    // Old beta memory is gone in both modes, proving the install itself ran.
    EXPECT_FALSE(fs::exists(installation.account / "agents" / "beta" / "memory")) << c.name;
  }
}

TEST(InstallRunBackup, ARunPutBackAfterAFailureOpensTheApplicationItClosed) {
  // A package file that goes away after the package was checked (while
  // the application is asked to quit) makes the copy fail after the run's
  // first change, so it puts the account back.
  Installation installation;
  const fs::path account = installation.account;
  const auto before = testing::treeDetails(account);
  CurrentDirectory inPackage(installation.packageRoot);
  core::clearLogForTesting();
  std::vector<std::string> calls;
  std::vector<int> running{99};
  platform::TargetApplicationControl control;
  control.runningInstances = [&] {
    calls.push_back("list");
    return running;
  };
  control.requestQuit = [&](int pid) {
    calls.push_back("quit " + std::to_string(pid));
    running.clear();
  };
  control.sleep = [&](std::chrono::milliseconds) {
    calls.push_back("sleep");
    // Removes a package file during the quit wait, after the package check, so the copy fails
    // after the first change.
    fs::remove(installation.packageRoot / "agents" / "alpha-agent" / "profile.jsonc");
  };
  control.launch = [&] { calls.push_back("launch"); };
  core::ProcessValues values = app::makeProcessValues(
      {{"VESK_INSTALLER_ACCOUNT", "12345"}}, installation.home, installation.packageRoot,
      [](const platform::Alert&) {
        return platform::AlertAnswer{platform::kFirstButtonResponse, ""};
      },
      control);

  RunRecord record;
  // The failure propagates as PlatformError after the rollback, and record keeps the outcome.
  EXPECT_THROW(runInstall(values, record), platform::PlatformError);

  EXPECT_EQ(record.rolledBack, std::optional<bool>(true));
  // Asked, looked at after the wait, looked at again before the launch.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"list", "quit 99", "sleep", "list", "list", "launch"}));
  // Every detail of the account tree matches the snapshot taken before the run.
  EXPECT_EQ(testing::treeDetails(account), before);
}

// The rest of the first entry that starts with prefix, or an empty string when none does; a
// missing entry therefore compares equal to "".
std::string entryStartingWith(const std::vector<std::string>& entries, const std::string& prefix) {
  for (const std::string& entry : entries) {
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  }
  return {};
}

TEST(InstallRunBackup, HeadlessRunBacksUpOwnedPathsAndLeavesForeignContentAlone) {
  Installation installation;
  const fs::path& account = installation.account;
  const std::map<std::string, std::string> before = treeContent(account);
  fs::path installer = testing::copyInstallerTo(installation.dir / "bin 程序");
  std::map<std::string, std::string> environment{
      {"VESK_INSTALLER_HEADLESS", "1"},
      {"VESK_INSTALLER_HOME", installation.home.string()},
      {"VESK_INSTALLER_NO_OPEN_KORVO", "1"},
  };

  testing::ProcessResult run =
      testing::runProgram(installer, installation.packageRoot, environment);

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError, "");
  std::vector<std::string> log = testing::logMessages(installation.home);
  EXPECT_EQ(entryStartingWith(log, "ERROR: "), "");
  // Empty when the entry is missing, which the parent_path assertion below catches.
  fs::path backupDir = entryStartingWith(log, "VESK whitelist backup: ");
  fs::path snapshot = entryStartingWith(log, "Non-VESK snapshot: ");
  fs::path backupRoot = installation.home / ".korvo" / "vesk-install-backups";
  ASSERT_EQ(backupDir.parent_path(), backupRoot);
  ASSERT_TRUE(backupDir.filename().string().starts_with("12345-vesk-before-zovizod-"));
  // 26 is the length of "12345-vesk-before-zovizod-", so stamp is the suffix that the snapshot
  // name shares.
  std::string stamp = backupDir.filename().string().substr(26);
  EXPECT_EQ(snapshot, backupRoot / ("12345-non-vesk-snapshot-" + stamp + ".json"));

  // The backup holds exactly the pre-run bytes of every package-owned path.
  EXPECT_EQ(treeContent(backupDir),
            under(before, {"agents/alpha-agent", "agents/beta", "skills/skill-one", "runtime-tools",
                           "workspaces", "manifest.json"}));
  // Foreign agents, skills and account data are untouched.
  std::map<std::string, std::string> after = treeContent(account);
  // Only the foreign subtrees and sessions are compared; everything else in the account is
  // expected to change.
  EXPECT_EQ(under(after, {"agents/their-agent", "skills/their-skill", "sessions"}),
            under(before, {"agents/their-agent", "skills/their-skill", "sessions"}));
  // The package's agents and skills were replaced whole, never merged; the
  // legacy entry is removed.
  EXPECT_FALSE(fs::exists(account / "agents" / "alpha-agent" / ".state"));
  EXPECT_FALSE(fs::exists(account / "agents" / "beta" / "memory"));
  EXPECT_NE(readFile(account / "skills" / "skill-one" / "SKILL.md"), "old skill");
  EXPECT_FALSE(fs::exists(account / "workspaces" / "Zarnet商家AI交付包" / "_legacy"));
  // A merchant file in the package's workspace keeps its bytes, while the workspace's _legacy
  // entry is removed.
  EXPECT_EQ(readFile(account / "workspaces" / "Zarnet商家AI交付包" / "mine.md"), "merchant notes");

  nlohmann::json recorded = nlohmann::json::parse(readFile(snapshot));
  EXPECT_EQ(recorded["non_vesk_agents"], nlohmann::json({"their-agent"}));
  EXPECT_EQ(recorded["non_vesk_skills"], nlohmann::json({"their-skill"}));

  // A second run straight after keeps the first backup as it was.
  testing::ProcessResult again =
      testing::runProgram(installer, installation.packageRoot, environment);
  EXPECT_EQ(again.exitStatus, 0);
  fs::path secondBackup =
      entryStartingWith(testing::logMessages(installation.home), "VESK whitelist backup: ");
  // Each run gets its own backup directory, so the second run does not overwrite the first.
  EXPECT_NE(secondBackup, backupDir);
  EXPECT_EQ(treeContent(backupDir),
            under(before, {"agents/alpha-agent", "agents/beta", "skills/skill-one", "runtime-tools",
                           "workspaces", "manifest.json"}));
}

int modeOf(const fs::path& path) {
  struct stat status {};
  // lstat reads a link's own mode; -1 for a missing path makes a missing directory fail any mode
  // comparison.
  if (::lstat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

// The value of the extended attribute `name` of `path`, empty when it has none.
std::string attribute(const fs::path& path, const char* name) {
  char value[256];
  ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  // Reads at most 256 bytes; any failure, including a missing attribute, gives an empty string.
  return size < 0 ? std::string() : std::string(value, static_cast<size_t>(size));
}

TEST(InstallRunBackup, BackupIsPrivateKeepsFileModesAndAttributesAndHoldsNothingElse) {
  Installation installation;
  const fs::path& account = installation.account;
  fs::path backupRoot = installation.home / ".korvo" / "vesk-install-backups";
  // An earlier version left the backup root open to everyone.
  fs::create_directories(backupRoot);
  // The root starts at 0755, and the check below expects 0700 after the run.
  fs::permissions(backupRoot, fs::perms(0755));
  writeFile(account / "runtime-tools" / "api-key.txt", "secret");
  // A private file whose 0600 mode must survive into the backup.
  fs::permissions(account / "runtime-tools" / "api-key.txt", fs::perms(0600));
  fs::permissions(account / "runtime-tools" / "tool.sh", fs::perms(0750));
  // Tags one file and one directory; the file's length is the byte length of its UTF-8 value.
  bool attributes =
      ::setxattr((account / "runtime-tools" / "tool.sh").c_str(), "user.vesk.tag", "红色",
                 std::string("红色").size(), 0) == 0 &&
      ::setxattr((account / "workspaces").c_str(), "user.vesk.tag", "folder", 6, 0) == 0;
  // A file system that rejects user attributes skips the attribute checks and prints why, rather
  // than failing.
  if (!attributes) {
    std::cout << "extended attributes not checked: the temporary directory's file system "
                 "refuses user attributes ("
              << std::strerror(errno) << ")\n";
  }

  testing::ProcessResult run = testing::runProgram(
      testing::copyInstallerTo(installation.dir / "bin 程序"), installation.packageRoot,
      {{"VESK_INSTALLER_HEADLESS", "1"},
       {"VESK_INSTALLER_HOME", installation.home.string()},
       {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});

  EXPECT_EQ(run.exitStatus, 0);
  fs::path backupDir =
      entryStartingWith(testing::logMessages(installation.home), "VESK whitelist backup: ");
  ASSERT_FALSE(backupDir.empty());
  std::set<std::string> held;
  // Collects every name directly under the backup root; only this run's backup directory and
  // snapshot may be there.
  for (const auto& entry : fs::directory_iterator(backupRoot)) {
    held.insert(entry.path().filename().string());
  }
  std::string stamp = backupDir.filename().string().substr(26);
  EXPECT_EQ(held, (std::set<std::string>{backupDir.filename().string(),
                                         "12345-non-vesk-snapshot-" + stamp + ".json"}));
  for (const fs::path& directory :
       {backupRoot, backupDir, backupDir / "agents", backupDir / "skills",
        backupDir / "runtime-tools", backupDir / "workspaces",
        backupDir / "workspaces" / "Zarnet商家AI交付包"}) {
    // The root and each backup directory, nested ones included, must be private to the owner.
    EXPECT_EQ(modeOf(directory), 0700) << directory;
  }
  // File modes are kept as they were, not forced to the directory mode.
  EXPECT_EQ(modeOf(backupDir / "runtime-tools" / "api-key.txt"), 0600);
  EXPECT_EQ(modeOf(backupDir / "runtime-tools" / "tool.sh"), 0750);
  if (attributes) {
    EXPECT_EQ(attribute(backupDir / "runtime-tools" / "tool.sh", "user.vesk.tag"), "红色");
    EXPECT_EQ(attribute(backupDir / "workspaces", "user.vesk.tag"), "folder");
  }
}

}  // namespace
}  // namespace vesk::install
