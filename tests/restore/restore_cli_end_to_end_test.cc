// The restore tool's commands as an administrator meets them, with the
// real binaries: help, mistakes, a dry run, the question on the terminal,
// the progress line, the lock, listing and pruning.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "support/account_fixture.h"
#include "support/installer_process.h"
#include "support/pseudo_terminal.h"
#include "support/run_pause.h"
#include "support/stand_in_application.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;

// The id holds a space and non-ASCII characters, so every command line, path and message below has
// to carry them through unchanged.
const std::string kAccount = "商家 2";

// Each test gets a fresh temporary home with one account and one headless install over it, so the
// tests that list backups start from that single install backup.
class RestoreCliTest : public ::testing::Test {
 protected:
  // The profile is written before the install, so the account already holds a file of its own when
  // the install backs it up.
  void SetUp() override {
    testing::writeFile(account() / "agents/我的助手/profile.jsonc", "the merchant's");
    // A fatal failure in SetUp skips the test body, so no test runs against a home the install did
    // not finish.
    ASSERT_EQ(testing::installHeadless(home(), kAccount).exitStatus, 0);
  }

  fs::path home() const { return home_.path(); }
  fs::path account() const { return testing::accountDirectory(home(), kAccount); }
  fs::path backupRoot() const { return home() / ".korvo" / "vesk-install-backups"; }
  // Every path under .korvo with its content. Comparing two of these is how the tests show that a
  // command changed nothing.
  Tree homeTree() const { return testing::treeContent(home() / ".korvo"); }

  // Runs the restore binary against this home and returns its exit status and both output streams.
  testing::ProcessResult tool(std::vector<std::string> arguments) {
    return testing::runRestoreTool(home(), std::move(arguments));
  }

  // Returns only the backups array of a JSON listing, which the prune test shows to be newest
  // first. A failing list is recorded, but the parse still runs on whatever was printed.
  nlohmann::json listed() {
    testing::ProcessResult result = tool({"list", "--account", kAccount, "--json"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    return nlohmann::json::parse(result.standardOutput)["backups"];
  }

  testing::TempDir home_;
};

TEST_F(RestoreCliTest, HelpAndMistakesChangeNothingAndSayWhat) {
  // Exit status 2 marks a usage mistake, 1 a refused account, backup or id, 0 help or an empty
  // listing, and 3 a restore that was not confirmed.
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string output;  // what standard output begins with
    std::string error;   // what standard error holds
  } cases[] = {
      {{"--help"}, 0, "Usage: vesk-restore COMMAND", ""},
      {{"help", "prune"}, 0, "Usage: vesk-restore prune", ""},
      {{"restore", "--help"}, 0, "Usage: vesk-restore restore", ""},
      {{}, 2, "", "vesk-restore: no command given"},
      {{"restore", "--account", kAccount}, 2, "", "restore needs either --latest or --backup NAME"},
      {{"prune", "--account", kAccount, "--keep", "all"}, 2, "", "--keep needs a whole number"},
      {{"restore", "--account", "无此账号", "--latest", "--yes"}, 1, "", "no account directory"},
      {{"restore", "--account", "../" + kAccount, "--latest", "--yes"},
       1,
       "",
       "vesk-restore: error 11: 账号 ID 无效：../" + kAccount + "\n"},
      {{"restore", "--account", kAccount, "--backup", kAccount + "-vesk-before-zovizod-x", "--yes"},
       1,
       "",
       "has no backup named"},
      // No terminal to ask on, and no --yes: nothing is changed.
      {{"restore", "--account", kAccount, "--latest"}, 3, "Restore of account", "not confirmed"},
      {{"list", "--account", "无此账号"}, 0, "No backups.\n", ""},
      // What was typed comes back in its visible form, and ids that hold
      // controls are refused as the installer refuses them.
      {{"restore\x1b]0;x\x07"}, 2, "", "unknown command \"restore\\u001B]0;x\\u0007\"\n"},
      {{"list", "--json\x1b[2J"}, 2, "", "unknown option \"--json\\u001B[2J\"\n"},
      {{"restore", "--account", "a\u202Eb", "--latest", "--yes"},
       1,
       "",
       "vesk-restore: error 11: 账号 ID 无效：\"a\\u202Eb\"\n"},
      {{"prune", "--account", "a\u009b2J", "--keep", "1"},
       1,
       "",
       "vesk-restore: error 11: 账号 ID 无效：\"a\\u009B2J\"\n"},
  };
  // Taken once before all cases, so a change made by any case shows up in every later comparison.
  const Tree before = homeTree();
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    testing::ProcessResult result = tool(c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << shown << "\n" << result.standardError;
    // Matched by prefix, because help text and the restore plan go on past the part checked.
    EXPECT_TRUE(result.standardOutput.starts_with(c.output)) << shown << "\n"
                                                             << result.standardOutput;
    // An empty expected error means standard error must be empty. A non-empty one need only appear
    // somewhere in it.
    if (c.error.empty()) {
      EXPECT_EQ(result.standardError, "") << shown;
    } else {
      EXPECT_NE(result.standardError.find(c.error), std::string::npos) << shown << "\n"
                                                                       << result.standardError;
    }
    EXPECT_EQ(homeTree(), before) << shown;
  }
}

// Runs a dry run as text and then as JSON. Both must describe removals without making them, and
// the home tree must stay as it was.
TEST_F(RestoreCliTest, ADryRunShowsThePlanWithSizesAndChangesNothing) {
  const Tree before = homeTree();
  testing::ProcessResult text = tool({"restore", "--account", kAccount, "--latest", "--dry-run"});
  EXPECT_EQ(text.exitStatus, 0) << text.standardError;
  // The text plan has a "Remove (" heading, and each path is indented by two spaces, as the agents
  // entry shows.
  EXPECT_NE(text.standardOutput.find("Remove ("), std::string::npos) << text.standardOutput;
  EXPECT_NE(text.standardOutput.find("  agents/vesk-delivery-manager  "), std::string::npos);
  EXPECT_TRUE(text.standardOutput.ends_with("Dry run: nothing was changed.\n"));

  testing::ProcessResult json =
      tool({"restore", "--account", kAccount, "--latest", "--dry-run", "--json"});
  EXPECT_EQ(json.exitStatus, 0) << json.standardError;
  nlohmann::json plan = nlohmann::json::parse(json.standardOutput);
  EXPECT_EQ(plan["outcome"], "planned");
  // A dry run makes no safety backup, so the field is JSON null, and nothing is listed to put
  // back.
  EXPECT_EQ(plan["safety_backup"], nullptr);
  EXPECT_EQ(plan["put_back"], nlohmann::json::array());
  // Every removed entry must have a positive size. The loop also notes whether the install report
  // from SetUp is among them.
  bool reportRemoved = false;
  for (const nlohmann::json& removed : plan["removed"]) {
    EXPECT_GT(removed["bytes"].get<std::uint64_t>(), 0u) << removed;
    reportRemoved = reportRemoved || removed["path"] == "vesk-install-report.json";
  }
  EXPECT_TRUE(reportRemoved);
  EXPECT_EQ(homeTree(), before);
}

// While this process holds the account directory's lock, both restore and prune must exit with
// status 1 and name the lock, and the tree must stay unchanged. The lock lasts until the optional
// goes out of scope at the end of the test.
TEST_F(RestoreCliTest, TheInstallersLockKeepsRestoreAndPruneOff) {
  std::optional<platform::ExclusiveLock> lock = platform::tryLockDirectory(account());
  // Without the lock the refusals below would prove nothing, so the test stops here if it was not
  // taken.
  ASSERT_TRUE(lock);
  const Tree before = homeTree();
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"restore", "--account", kAccount, "--latest", "--yes"},
        std::vector<std::string>{"prune", "--account", kAccount, "--keep", "0"}}) {
    testing::ProcessResult result = tool(arguments);
    EXPECT_EQ(result.exitStatus, 1) << arguments[0];
    EXPECT_NE(result.standardError.find("another installer or restore is working on account"),
              std::string::npos)
        << result.standardError;
  }
  EXPECT_EQ(homeTree(), before);
}

// With no --yes on a pseudo terminal the tool asks. Typing 2 declines, giving status 3 and an
// unchanged tree. A bare Enter accepts, giving status 0 and removing the install report.
TEST_F(RestoreCliTest, TheQuestionOnTheTerminalDecides) {
  struct Case {
    const char* typed;
    int exitStatus;
    bool restored;
  } cases[] = {{"2\n", 3, false}, {"\n", 0, true}};
  for (const Case& c : cases) {
    // Taken for each case, so each case is compared with the state just before it ran.
    const Tree before = homeTree();
    testing::RunOptions options;
    options.arguments = {"restore", "--account", kAccount, "--latest", "--home", home().string()};
    testing::RunningProgram program = testing::startProgram(
        testing::bundledRestoreTool(), home(),
        {{"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}}, testing::Terminal::pseudo, options);
    // Typing only after the prompt appears ensures the answer is read by the question, within 30
    // seconds.
    ASSERT_TRUE(program.waitForScreen("请选择 [1-2]：", 0, 30s)) << program.screen();
    EXPECT_NE(program.screen().find("Restore"), std::string::npos) << program.screen();
    program.type(c.typed);
    std::optional<testing::ProcessResult> result = program.waitFor(60s);
    ASSERT_TRUE(result) << program.screen();
    EXPECT_EQ(result->exitStatus, c.exitStatus) << c.typed << result->standardError;
    // The install report exists exactly when the restore did not run, which tells the two answers
    // apart.
    EXPECT_EQ(fs::exists(account() / "vesk-install-report.json"), !c.restored) << c.typed;
    if (!c.restored) {
      EXPECT_EQ(homeTree(), before);
    }
  }
}

// A pause hook holds the run mid-backup so the screen can be checked while the progress line is
// live. The run is then released and its finished screen checked.
TEST_F(RestoreCliTest, OnATerminalOneLineShowsTheStepsAndIsClearedAtTheEnd) {
  // Held still while it saves the installed manual, as a large folder on a
  // slow disk would hold it.
  testing::RunPause pause("商家使用手册.md");
  // Starts from the pause's own variables, so its hook reaches the tool, and adds HOME and PATH.
  std::map<std::string, std::string> environment = pause.environment();
  environment["HOME"] = home().string();
  environment["PATH"] = "/usr/bin:/bin";
  testing::RunOptions options;
  options.arguments = {"restore", "--account", kAccount,       "--latest",
                       "--yes",   "--home",    home().string()};
  testing::RunningProgram program = testing::startProgram(
      testing::bundledRestoreTool(), home(), environment, testing::Terminal::pseudo, options);
  // Waiting for the file count means the backup step's view is drawn, and that view must start
  // with a carriage return.
  ASSERT_TRUE(program.waitForScreen(" 个文件，", 0, 30s)) << program.screen();
  EXPECT_NE(program.screen().find("\r正在备份 ["), std::string::npos) << program.screen();
  // Released only after the mid-run checks, so the run cannot finish before its progress was seen.
  pause.release();
  std::optional<testing::ProcessResult> result = program.waitFor(60s);
  ASSERT_TRUE(result) << program.screen();
  EXPECT_EQ(result->exitStatus, 0) << result->standardError;
  // Results and errors stay where they go without a terminal.
  EXPECT_EQ(result->standardError, "");
  EXPECT_TRUE(result->standardOutput.starts_with("Restore of account")) << result->standardOutput;
  EXPECT_NE(result->standardOutput.find("\nRestored account "), std::string::npos);
  EXPECT_FALSE(fs::exists(account() / "vesk-install-report.json"));

  // One line, each view written over the previous one from its start, and
  // at the end blanks over the last view and back to its start, so what
  // the terminal shows next begins on a clean line.
  const std::string& screen = program.screen();
  // Each step's view starts with a carriage return, so it is drawn over the previous one rather
  // than on a new line.
  for (const char* step : {"\r正在关闭 Korvo Vuvo", "\r正在备份", "\r正在恢复"}) {
    EXPECT_NE(screen.find(step), std::string::npos) << step << " in:\n" << screen;
  }
  // No line feed on the screen at all, even though standard output holds several lines, shows that
  // results went to the captured streams.
  EXPECT_EQ(screen.find('\n'), std::string::npos) << screen;
  EXPECT_TRUE(testing::endsWithClearedLine(screen));
}

// Makes three backups of this account in order: the SetUp install, the restore's own backup and a
// second install. The other account also gets one install backup. Prune with --keep 1 must then
// delete the two older ones.
TEST_F(RestoreCliTest, ListTellsKindSizeAndSnapshotAndPruneKeepsTheNewest) {
  ASSERT_EQ(tool({"restore", "--account", kAccount, "--latest", "--yes"}).exitStatus, 0);
  ASSERT_EQ(testing::installHeadless(home(), kAccount).exitStatus, 0);
  // A backup another account has, which prune leaves alone.
  fs::create_directories(testing::accountDirectory(home(), "其他账号"));
  ASSERT_EQ(testing::installHeadless(home(), "其他账号").exitStatus, 0);

  testing::ProcessResult text = tool({"list", "--account", kAccount});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_NE(text.standardOutput.find("install backup, made "), std::string::npos);
  EXPECT_NE(text.standardOutput.find("restore backup, made "), std::string::npos);
  EXPECT_NE(text.standardOutput.find("holds: 9 agents, 36 skills, "), std::string::npos)
      << text.standardOutput;
  EXPECT_NE(text.standardOutput.find("3 backups, "), std::string::npos) << text.standardOutput;

  // backups[0] is the second install and backups[1] the restore's backup, which is why the listing
  // reads as newest first.
  nlohmann::json backups = listed();
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(backups[0]["kind"], "install");
  EXPECT_EQ(backups[1]["kind"], "restore");
  for (const nlohmann::json& backup : backups) {
    EXPECT_TRUE(backup["complete"].get<bool>()) << backup["name"];
    // Each complete backup names a snapshot file that exists, and the prune checks below rely on
    // those paths.
    EXPECT_TRUE(fs::exists(backup["snapshot"].get<std::string>())) << backup["name"];
    EXPECT_GT(backup["bytes"].get<std::uint64_t>(), 0u) << backup["name"];
  }

  const Tree before = homeTree();
  // The dry run reports and exits 0 but must leave the tree exactly as before.
  testing::ProcessResult dry = tool({"prune", "--account", kAccount, "--keep", "1", "--dry-run"});
  EXPECT_EQ(dry.exitStatus, 0);
  EXPECT_EQ(homeTree(), before);

  testing::ProcessResult pruned = tool({"prune", "--account", kAccount, "--keep", "1", "--json"});
  EXPECT_EQ(pruned.exitStatus, 0) << pruned.standardError;
  nlohmann::json outcome = nlohmann::json::parse(pruned.standardOutput);
  // Only the newest backup is kept, and what list then returns equals that one entry exactly as it
  // was listed before.
  EXPECT_EQ(outcome["kept"], nlohmann::json::array({backups[0]["name"]}));
  EXPECT_EQ(outcome["deleted"].size(), 2u);
  EXPECT_EQ(listed(), nlohmann::json::array({backups[0]}));
  // For the two pruned entries, indexes 1 and 2, both the backup folder and its snapshot file are
  // gone.
  for (size_t index = 1; index < 3; ++index) {
    EXPECT_FALSE(fs::exists(backups[index]["path"].get<std::string>()));
    EXPECT_FALSE(fs::exists(backups[index]["snapshot"].get<std::string>()));
  }
  // The other account's single backup survives, so prune only touches backups of the account it
  // was given.
  nlohmann::json others =
      nlohmann::json::parse(tool({"list", "--account", "其他账号", "--json"}).standardOutput);
  EXPECT_EQ(others["backups"].size(), 1u);
}

// A snapshot's created_at is rewritten to hold control characters and a line feed followed by text
// shaped like a plan heading. Both list and a dry-run restore must print it quoted and escaped,
// never raw.
TEST_F(RestoreCliTest, WhatASnapshotSaysReachesTheTerminalOnlyInItsVisibleForm) {
  nlohmann::json backups = listed();
  ASSERT_EQ(backups.size(), 1u);
  const fs::path snapshotFile = backups[0]["snapshot"].get<std::string>();
  nlohmann::json snapshot = nlohmann::json::parse(testing::readFile(snapshotFile));
  snapshot["created_at"] = "2026\x1b]0;pwned\x07\u009b2J\nPut back (1, 0 B):";
  testing::writeFile(snapshotFile, snapshot.dump());
  const std::string shown = "made \"2026\\u001B]0;pwned\\u0007\\u009B2J\\nPut back (1, 0 B):\"";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"list", "--account", kAccount},
        std::vector<std::string>{"restore", "--account", kAccount, "--latest", "--dry-run"}}) {
    testing::ProcessResult result = tool(arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0] << ": " << result.standardError;
    EXPECT_NE(result.standardOutput.find(shown), std::string::npos) << result.standardOutput;
    // None of the raw characters may appear, including a line feed followed by the heading-like
    // text, so the value cannot start a line of its own in the output.
    for (const char* raw : {"\x1b", "\u009b", "\nPut back (1, 0 B):"}) {
      EXPECT_EQ(result.standardOutput.find(raw), std::string::npos) << arguments[0];
    }
  }
}

// Removing the only backup's snapshot makes list call it incomplete. restore --latest then finds
// no complete install backup, and restore --backup NAME refuses it by name. Both exit with status
// 1.
TEST_F(RestoreCliTest, ABackupWithoutItsSnapshotIsShownIncompleteAndNeverRestored) {
  nlohmann::json backups = listed();
  ASSERT_EQ(backups.size(), 1u);
  fs::remove(backups[0]["snapshot"].get<std::string>());
  // Taken after the removal, so only what the two restores might do is compared.
  const Tree before = homeTree();

  EXPECT_EQ(listed()[0]["complete"], false);
  testing::ProcessResult latest = tool({"restore", "--account", kAccount, "--latest", "--yes"});
  EXPECT_EQ(latest.exitStatus, 1);
  EXPECT_NE(latest.standardError.find("has no complete backup made by an install"),
            std::string::npos);
  testing::ProcessResult named = tool({"restore", "--account", kAccount, "--backup",
                                       backups[0]["name"].get<std::string>(), "--yes"});
  EXPECT_EQ(named.exitStatus, 1);
  EXPECT_NE(named.standardError.find("is incomplete (no snapshot)"), std::string::npos);
  EXPECT_EQ(homeTree(), before);
}

TEST_F(RestoreCliTest, ARestoreAsksTheRunningApplicationToQuitAndLeavesItsRecord) {
  testing::StandInApplication korvo;
  korvo.writeDesktopFile(testing::StandInApplication::quoted(korvo.program()) + " %U");
  pid_t running = korvo.start({korvo.program().string()});
  ASSERT_EQ(korvo.settledInstances(1).size(), 1u);

  platform::Environment environment = korvo.environment();
  environment.erase("HOME");
  testing::ProcessResult result = testing::runRestoreTool(
      home(), {"restore", "--account", kAccount, "--latest", "--yes", "--json"},
      std::map<std::string, std::string>(environment.begin(), environment.end()));

  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // No terminal: no progress line, on standard error or anywhere.
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(korvo.quitRequests(running), 1);
  nlohmann::json outcome = nlohmann::json::parse(result.standardOutput);
  EXPECT_EQ(outcome["outcome"], "restored");
  EXPECT_TRUE(fs::exists(outcome["safety_backup"].get<std::string>()));
  // The log is read from Library/Logs under the temporary home. Each message is matched just after
  // a closing bracket, so whatever the line begins with does not matter.
  std::string log = testing::readFile(home() / "Library/Logs/VESK-KorvoVuvo-Restore.log");
  EXPECT_NE(log.find("] Restore safety backup: " + outcome["safety_backup"].get<std::string>()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Restored account "), std::string::npos) << log;
}

}  // namespace
}  // namespace vesk
