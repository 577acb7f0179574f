// Kills the installer at evenly spread points of its disk-changing calls
// (through the crash-injection preload library) and checks after each crash
// that the merchant lost nothing: foreign content untouched, everything the
// run changed or removed saved in a backup, no half-written file, no log or
// result that claims success for the unfinished run, and a second run that
// ends exactly where a clean install would. The same points then receive
// SIGINT, SIGTERM or SIGHUP instead, which must stop the run between two
// files with error 20 under the same invariants.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "backup/backup_names.h"
#include "backup/whitelist_dirs.h"
#include "deploy/root_install_files.h"
#include "support/account_fixture.h"
#include "support/crash_harness.h"
#include "support/installer_process.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::Tree;

const std::string kAccount = "商家 崩溃-1";
const std::string kReport = "vesk-install-report.json";

fs::path accountIn(const fs::path& home) { return testing::accountDirectory(home, kAccount); }
fs::path logsIn(const fs::path& home) { return home / "Library" / "Logs"; }

// The outcome the run's result file records, or what is wrong with it.
std::string recordedOutcome(const fs::path& home) {
  std::string text = testing::readFile(logsIn(home) / "VESK-KorvoVuvo-Installer.result.json");
  if (text.empty()) return "<no result>";
  nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
  if (result.is_discarded() || !result.contains("outcome")) return "<unreadable result>";
  return result["outcome"].is_string() ? result["outcome"].get<std::string>() : "<no outcome>";
}

// The tree below `root` with every home's path written as <HOME>: rendered
// profiles name their own directory, which differs from home to home (a
// copied home still holds the paths of the home it was copied from).
Tree normalizedTree(const fs::path& root, const std::vector<fs::path>& homes) {
  Tree tree = testing::treeContent(root);
  for (auto& [path, content] : tree) {
    for (const fs::path& home : homes) {
      const std::string text = home.string();
      for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at)) {
        content.replace(at, text.size(), "<HOME>");
      }
    }
  }
  return tree;
}

// Paths of the account the package owns, and so may change and must back up.
class Ownership {
 public:
  explicit Ownership(const nlohmann::json& manifest) {
    for (const auto& agent : manifest["agents"]) {
      prefixes_.push_back("agents/" + agent.value("target_dir", agent.value("id", "")));
    }
    for (const auto& skill : manifest["skills"])
      prefixes_.push_back("skills/" + skill.value("id", ""));
    for (const std::string& directory : backup::whitelistInstallDirNames()) {
      prefixes_.push_back(directory);
    }
    for (const std::string& file : deploy::rootInstallFileNames()) prefixes_.push_back(file);
    prefixes_.push_back(kReport);
  }
  bool owns(const std::string& path) const {
    return std::any_of(prefixes_.begin(), prefixes_.end(), [&](const std::string& prefix) {
      return path == prefix || path.starts_with(prefix + "/");
    });
  }

 private:
  std::vector<std::string> prefixes_;
};

class CrashConsistencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path home = templateHome();
    // The merchant's own content and an older install of the package, with
    // its legacy entries and what stood where the package now puts a file
    // or a folder: what the new run replaces.
    ASSERT_NO_FATAL_FAILURE(testing::prepareAccountWithAnOlderInstall(home, kAccount));
    fs::path account = accountIn(home);
    // The older run's report, which this run replaces.
    testing::writeFile(account / kReport, R"({"agents": 9, "skills": 36, "version": "0.9"})");
    // A link below an owned folder into the merchant's own agent: the run
    // replaces it and must never write through it.
    fs::remove_all(account / "runtime-tools/scripts");
    fs::create_directory_symlink("../agents/我的助手", account / "runtime-tools/scripts");
    before_ = normalizedTree(account, {home});

    fs::path clean = harness_.scratch("clean");
    testing::ProcessResult result = harness_.run(clean, {});
    ASSERT_EQ(result.exitStatus, 0);
    clean_ = withoutReport(normalizedTree(accountIn(clean), {clean, templateHome()}));
  }

  fs::path templateHome() const { return harness_.templateHome(); }

  static Tree withoutReport(Tree tree) {
    tree.erase(kReport);
    return tree;
  }

  // True when the account holds exactly what a clean install leaves, the
  // report included: the run got as far as its last file.
  bool installComplete(const fs::path& home) {
    Tree after = normalizedTree(accountIn(home), {home, templateHome()});
    return after.contains(kReport) && nlohmann::json::accept(after[kReport]) &&
           withoutReport(after) == clean_;
  }

  // A run that changed the account and died before completing it must say
  // so: its log ends with the note written before the first change, and its
  // result says "running". Before that change the previous run's record
  // still stands, and is still true of the account.
  void checkRecordAfterCrash(const std::string& where, const fs::path& home,
                             std::vector<std::string>& broken) {
    Tree after = normalizedTree(accountIn(home), {home, templateHome()});
    if (after == before_ || installComplete(home)) return;
    std::vector<std::string> log = testing::logMessages(home);
    std::string last = log.empty() ? "<no log>" : log.back();
    if (!last.starts_with("Run not finished: changing account ")) {
      broken.push_back(where + ": log ends with: " + last);
    }
    if (std::string outcome = recordedOutcome(home); outcome != "running") {
      broken.push_back(where + ": result says " + outcome);
    }
  }

  // Checks the three invariants that must hold right after a crash.
  void checkAfterCrash(const std::string& where, const fs::path& home,
                       std::vector<std::string>& broken) {
    Tree after = normalizedTree(accountIn(home), {home, templateHome()});
    std::vector<Tree> backups;
    for (const auto& entry : fs::directory_iterator(backup::backupRootFor(home))) {
      if (entry.is_directory())
        backups.push_back(normalizedTree(entry.path(), {home, templateHome()}));
    }
    auto report = [&](const std::string& what, const std::string& path) {
      broken.push_back(where + ": " + what + ": " + path);
    };
    for (const auto& [path, content] : before_) {
      auto now = after.find(path);
      bool same = now != after.end() && now->second == content;
      if (same) continue;
      if (!ownership_.owns(path)) {
        report("foreign content changed", path);
      } else if (path != kReport && content != "<dir>" &&
                 std::none_of(backups.begin(), backups.end(), [&](const Tree& backup) {
                   auto saved = backup.find(path);
                   return saved != backup.end() && saved->second == content;
                 })) {
        report("changed without a backup", path);
      }
    }
    for (const auto& [path, content] : after) {
      if (content == "<dir>" || testing::isTemporary(path)) continue;
      if (path == kReport) {
        if (!nlohmann::json::accept(content)) report("report half-written", path);
        continue;
      }
      auto old = before_.find(path);
      auto fresh = clean_.find(path);
      bool whole = (old != before_.end() && old->second == content) ||
                   (fresh != clean_.end() && fresh->second == content);
      if (!whole) report("file neither old nor new", path);
    }
  }

  // Checks that a run after the crash ends where a clean install ends.
  void checkRecovery(const std::string& where, const fs::path& home,
                     std::vector<std::string>& broken) {
    // A run that had not ended leaves the account as it was before it once
    // the next run has rolled it back; one that had ended leaves its install.
    const bool leftAsBefore = normalizedTree(accountIn(home), {home, templateHome()}) == before_;
    testing::ProcessResult result = harness_.run(home, {});
    std::vector<std::string> log = testing::logMessages(home);
    if (result.exitStatus != 0 || log.empty() ||
        !log.back().starts_with("HEADLESS_ALERT: 安装完成")) {
      broken.push_back(where + ": second run did not complete (status " +
                       std::to_string(result.exitStatus) + result.standardError +
                       "): " + (log.empty() ? "no log" : log.back()));
      return;
    }
    Tree after = normalizedTree(accountIn(home), {home, templateHome()});
    nlohmann::json report = nlohmann::json::parse(after[kReport], nullptr, false);
    if (report.is_discarded() || report["agents"] != 9 || report["skills"] != 36) {
      broken.push_back(where + ": second run's report is wrong");
    }
    testing::addDifferences(withoutReport(std::move(after)), clean_, where + ": after recovery",
                            broken);
    // The killed run was rolled back before this one backed up: its backup,
    // the newest an install made, holds the account as it was before.
    const bool rolledBack = std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("Unfinished run found: putting account ");
    });
    if (!rolledBack && !leftAsBefore) return;
    testing::ProcessResult restored =
        testing::runRestoreTool(home, {"restore", "--account", kAccount, "--latest", "--yes"});
    if (restored.exitStatus != 0) {
      broken.push_back(where + ": restoring the newest backup failed: " + restored.standardError);
      return;
    }
    testing::addDifferences(normalizedTree(accountIn(home), {home, templateHome()}), before_,
                            where + ": the newest backup restored", broken);
  }

  testing::CrashHarness harness_{[](const fs::path& home, const testing::ExtraEnvironment& extra) {
    return testing::installHeadless(home, kAccount, extra);
  }};
  const Ownership ownership_{
      nlohmann::json::parse(testing::readFile(testing::bundledPackage() / "manifest.json"))};
  Tree before_;
  Tree clean_;
};

TEST_F(CrashConsistencyTest, NoCrashPointLosesOrCorruptsTheMerchantsContent) {
  long calls = harness_.countCalls();
  ASSERT_GT(calls, 0);
  std::vector<std::string> broken;
  long killed =
      harness_.killAtSpreadPoints(calls, 64, [&](const std::string& where, const fs::path& home) {
        checkAfterCrash(where, home, broken);
        checkRecordAfterCrash(where, home, broken);
        checkRecovery(where, home, broken);
      });
  std::cout << "crash points tried: " << killed << " of " << calls
            << " disk-changing calls; invariants broken: " << broken.size() << "\n";
  EXPECT_GE(killed, std::min<long>(calls, 60));
  testing::failWith(broken);
}

TEST_F(CrashConsistencyTest, ASignalStopsTheRunBetweenTwoFilesWithError20) {
  long calls = harness_.countCalls();
  ASSERT_GT(calls, 0);
  std::vector<std::string> broken;
  long interrupted = 0;
  long runs = harness_.signalAtSpreadPoints(
      calls, 15,
      [&](const std::string& where, const std::string& name, const testing::ProcessResult& result,
          const fs::path& home) {
        if (result.exitStatus != 0 || !result.standardOutput.empty() ||
            !result.standardError.empty()) {
          broken.push_back(where + ": the process did not end quietly with status 0");
          return;
        }
        std::vector<std::string> log = testing::logMessages(home);
        std::string outcome = recordedOutcome(home);
        if (log.size() >= 2 &&
            log[log.size() - 2].starts_with("ERROR: 安装被中断：收到信号 " + name)) {
          ++interrupted;
          if (outcome != "failed") broken.push_back(where + ": result says " + outcome);
          // Stopped after its first change, the run put the account back.
          Tree after = normalizedTree(accountIn(home), {home, templateHome()});
          testing::addDifferences(after, before_, where + ": after the signal", broken);
        } else if (!installComplete(home) || outcome != "installed") {
          // Only a signal after the last file may let the run complete.
          broken.push_back(where + ": neither error 20 nor a complete install: " +
                           (log.empty() ? "no log" : log.back()));
        }
        checkAfterCrash(where, home, broken);
        checkRecovery(where, home, broken);
      });
  std::cout << "signal points tried: " << runs << ", stopped with error 20: " << interrupted
            << "; invariants broken: " << broken.size() << "\n";
  EXPECT_GE(interrupted, runs - 2);
  testing::failWith(broken);
}

}  // namespace
}  // namespace vesk
