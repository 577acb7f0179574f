// Kills the restore tool at evenly spread points of its disk-changing calls,
// and just after each folder it removes from its name (through the
// crash-injection preload library), and checks after each
// crash that nothing is lost or half-written: every path holds what it held
// before the restore or what an uninterrupted restore leaves, an agent's or
// skill's folder is whole one way or the other, and the backups the restore
// reads are untouched. Then the same command, run again, must end exactly
// where an uninterrupted restore ends, leaving no temporary behind. The
// same points then receive SIGINT, SIGTERM or SIGHUP, which must stop the
// restore between two items with a message, under the same checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>

#include "backup/backup_names.h"
#include "backup/metadata_snapshot.h"
#include "support/account_fixture.h"
#include "support/crash_harness.h"
#include "support/installer_process.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::Tree;

const std::string kAccount = "商家 恢复-崩溃";
const std::vector<std::string> kRestore = {"restore", "--account", kAccount, "--latest", "--yes"};

// The entries of `tree` at `folder` and below it.
Tree subtree(const Tree& tree, const std::string& folder) {
  Tree part;
  for (auto it = tree.lower_bound(folder); it != tree.end(); ++it) {
    if (it->first != folder && !it->first.starts_with(folder + "/")) break;
    part.insert(*it);
  }
  return part;
}

// The install backups under `home`, each as its tree.
std::map<std::string, Tree> installBackups(const fs::path& home) {
  std::map<std::string, Tree> backups;
  for (const auto& entry : fs::directory_iterator(backup::backupRootFor(home))) {
    std::string name = entry.path().filename().string();
    std::optional<backup::BackupName> parsed = backup::parseBackupDirectoryName(name);
    if (parsed && parsed->kind == backup::BackupKind::install) {
      backups[name] = testing::treeContent(entry.path());
    }
  }
  return backups;
}

class RestoreCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path home = harness_.templateHome();
    ASSERT_NO_FATAL_FAILURE(testing::prepareAccountWithAnOlderInstall(home, kAccount));
    ASSERT_EQ(testing::installHeadless(home, kAccount).exitStatus, 0);
    testing::workAfterInstall(home, kAccount);
    before_ = account(home);
    installBackups_ = installBackups(home);
    for (const auto& entry :
         fs::directory_iterator(testing::accountDirectory(home, kAccount) / "agents")) {
      wholeFolders_.push_back("agents/" + entry.path().filename().string());
    }
    for (const auto& entry :
         fs::directory_iterator(testing::accountDirectory(home, kAccount) / "skills")) {
      wholeFolders_.push_back("skills/" + entry.path().filename().string());
    }

    fs::path clean = harness_.scratch("clean");
    testing::ProcessResult result = harness_.run(clean);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    clean_ = account(clean);
    ASSERT_NE(clean_, before_);
  }

  static Tree account(const fs::path& home) {
    return testing::treeContent(testing::accountDirectory(home, kAccount));
  }

  // Right after a stop: every path old or new, agents and skills whole,
  // the install backups untouched.
  void checkAfterStop(const std::string& where, const fs::path& home,
                      std::vector<std::string>& broken) {
    Tree after = account(home);
    std::set<std::string> paths;
    for (const Tree* tree : {&before_, &clean_, &after}) {
      for (const auto& [path, content] : *tree) paths.insert(path);
    }
    for (const std::string& path : paths) {
      if (testing::isTemporary(path)) continue;
      auto value = [&](const Tree& tree) {
        auto found = tree.find(path);
        return found == tree.end() ? std::string("<absent>") : found->second;
      };
      std::string now = value(after);
      if (now != value(before_) && now != value(clean_)) {
        broken.push_back(where + ": neither old nor restored: " + path);
      }
    }
    for (const std::string& folder : wholeFolders_) {
      Tree now = subtree(after, folder);
      if (now != subtree(before_, folder) && now != subtree(clean_, folder)) {
        broken.push_back(where + ": folder neither old nor restored: " + folder);
      }
    }
    if (installBackups(home) != installBackups_) {
      broken.push_back(where + ": an install backup changed");
    }
  }

  // The same command again ends where an uninterrupted restore ends.
  void checkRerun(const std::string& where, const fs::path& home,
                  std::vector<std::string>& broken) {
    testing::ProcessResult again = harness_.run(home);
    if (again.exitStatus != 0) {
      broken.push_back(where + ": the run after it failed: " + again.standardError);
      return;
    }
    testing::addDifferences(account(home), clean_, where + ": after the rerun", broken);
    const fs::path backupRoot = backup::backupRootFor(home);
    for (const auto& entry : fs::directory_iterator(backupRoot)) {
      std::string name = entry.path().filename().string();
      std::optional<backup::BackupName> parsed = backup::parseBackupDirectoryName(name);
      if (parsed && parsed->kind == backup::BackupKind::restore &&
          !fs::exists(backupRoot / backup::snapshotFileName(parsed->accountID, parsed->stamp))) {
        broken.push_back(where + ": an unfinished safety backup stays: " + name);
      }
    }
  }

  testing::CrashHarness harness_{[](const fs::path& home, const testing::ExtraEnvironment& extra) {
    return testing::runRestoreTool(home, kRestore, extra);
  }};
  Tree before_;
  Tree clean_;
  std::map<std::string, Tree> installBackups_;
  std::vector<std::string> wholeFolders_;
};

TEST_F(RestoreCrashTest, AKilledRestoreLosesNothingAndTheSameCommandFinishesIt) {
  long calls = harness_.countCalls();
  ASSERT_GT(calls, 0);
  std::vector<std::string> broken;
  // Evenly spread points, and each point just after a folder left its
  // name, where something else may be about to take its place.
  std::set<long> points = testing::spreadPoints(calls, 48);
  points.merge(testing::pointsAfterFolderRemovals(harness_.tracedCalls()));
  long killed = harness_.killAtPoints(points, [&](const std::string& where, const fs::path& home) {
    checkAfterStop(where, home, broken);
    checkRerun(where, home, broken);
  });
  std::cout << "crash points tried: " << killed << " of " << calls
            << " disk-changing calls; broken: " << broken.size() << "\n";
  EXPECT_GE(killed, std::min<long>(calls, 40));
  testing::failWith(broken);
}

TEST_F(RestoreCrashTest, ASignalStopsTheRestoreBetweenTwoItemsAndTheSameCommandFinishesIt) {
  long calls = harness_.countCalls();
  ASSERT_GT(calls, 0);
  std::vector<std::string> broken;
  long stopped = 0;
  long runs = harness_.signalAtSpreadPoints(
      calls, 12,
      [&](const std::string& where, const std::string& name, const testing::ProcessResult& result,
          const fs::path& home) {
        if (result.exitStatus == 1 &&
            result.standardError.find("interrupted by " + name) != std::string::npos) {
          ++stopped;
        } else if (result.exitStatus != 0 || account(home) != clean_) {
          // Only a signal after the last item may let the restore complete.
          broken.push_back(where + ": neither stopped nor complete: " + result.standardError);
        }
        checkAfterStop(where, home, broken);
        checkRerun(where, home, broken);
      });
  std::cout << "signal points tried: " << runs << ", stopped: " << stopped
            << "; broken: " << broken.size() << "\n";
  EXPECT_GE(stopped, runs - 2);
  testing::failWith(broken);
}

}  // namespace
}  // namespace vesk
