// Kills the restore tool at evenly spread points of its disk-changing calls
// (through the crash-injection preload library) and checks after each
// crash that nothing is lost or half-written: every path holds what it held
// before the restore or what an uninterrupted restore leaves, an agent's or
// skill's folder is whole one way or the other, and the backups the restore
// reads are untouched. Then the same command, run again, must end exactly
// where an uninterrupted restore ends, leaving no temporary behind. The
// same points then receive SIGINT, SIGTERM or SIGHUP, which must stop the
// restore between two items with a message, under the same checks.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "support/installer_process.h"
#include "support/restore_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kAccount = "商家 恢复-崩溃";
const std::vector<std::string> kRestore = {"restore", "--account", kAccount, "--latest", "--yes"};

fs::path backupRootIn(const fs::path& home) { return home / ".korvo" / "vesk-install-backups"; }

bool isTemporary(const std::string& path) { return path.find(".vesk-tmp-") != std::string::npos; }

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
  for (const auto& entry : fs::directory_iterator(backupRootIn(home))) {
    std::string name = entry.path().filename().string();
    if (name.find("-vesk-before-zovizod-") != std::string::npos) {
      backups[name] = testing::treeContent(entry.path());
    }
  }
  return backups;
}

class RestoreCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path home = templateHome();
    testing::prepareAccountWithAnOlderInstall(home, kAccount);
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

    fs::path clean = scratch("clean");
    testing::ProcessResult result = restore(clean, {});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    clean_ = account(clean);
    ASSERT_NE(clean_, before_);
  }

  fs::path templateHome() const { return template_ / "home"; }

  static Tree account(const fs::path& home) {
    return testing::treeContent(testing::accountDirectory(home, kAccount));
  }

  fs::path scratch(const std::string& name) {
    fs::path home = work_ / name;
    fs::remove_all(home);
    fs::copy(templateHome(), home, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return home;
  }

  testing::ProcessResult restore(const fs::path& home, std::map<std::string, std::string> extra) {
    // The preload library comes before the sanitizer runtime.
    extra["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
    return testing::runRestoreTool(home, kRestore, extra);
  }

  static std::map<std::string, std::string> crashAt(long point) {
    return {{"LD_PRELOAD", VESK_CRASH_PRELOAD}, {"VESK_CRASH_AT", std::to_string(point)}};
  }

  long countCalls() {
    fs::path home = scratch("count");
    fs::path countFile = work_ / "count.txt";
    testing::ProcessResult counted = restore(
        home, {{"LD_PRELOAD", VESK_CRASH_PRELOAD}, {"VESK_CRASH_COUNT_FILE", countFile.string()}});
    EXPECT_EQ(counted.exitStatus, 0) << counted.standardError;
    return std::stol(testing::readFile(countFile));
  }

  static std::set<long> spread(long calls, long wanted) {
    std::set<long> points;
    for (long index = 0; index < wanted; ++index) {
      points.insert(1 + index * (calls - 1) / std::max<long>(wanted - 1, 1));
    }
    return points;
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
      if (isTemporary(path)) continue;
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
    testing::ProcessResult again = restore(home, {});
    if (again.exitStatus != 0) {
      broken.push_back(where + ": the run after it failed: " + again.standardError);
      return;
    }
    Tree after = account(home);
    for (const auto& [path, content] : after) {
      auto expected = clean_.find(path);
      if (expected == clean_.end() || expected->second != content) {
        broken.push_back(where + ": after the rerun differs: " + path);
      }
    }
    for (const auto& [path, content] : clean_) {
      if (!after.contains(path)) broken.push_back(where + ": after the rerun missing: " + path);
    }
    for (const auto& entry : fs::directory_iterator(backupRootIn(home))) {
      std::string name = entry.path().filename().string();
      bool restoreBackup = name.find("-vesk-before-restore-") != std::string::npos;
      std::string stamp = name.substr(name.rfind("-vesk-before-restore-") + 21);
      if (restoreBackup &&
          !fs::exists(backupRootIn(home) / (kAccount + "-non-vesk-snapshot-" + stamp + ".json"))) {
        broken.push_back(where + ": an unfinished safety backup stays: " + name);
      }
    }
  }

  testing::TempDir template_;
  testing::TempDir work_;
  Tree before_;
  Tree clean_;
  std::map<std::string, Tree> installBackups_;
  std::vector<std::string> wholeFolders_;
};

TEST_F(RestoreCrashTest, AKilledRestoreLosesNothingAndTheSameCommandFinishesIt) {
  long calls = countCalls();
  ASSERT_GT(calls, 0);
  std::vector<std::string> broken;
  long killed = 0;
  for (long point : spread(calls, 48)) {
    fs::path home = scratch("crash");
    testing::ProcessResult crashed = restore(home, crashAt(point));
    if (crashed.exitStatus != -1) continue;  // the run ended before this point
    ++killed;
    std::string where = "crash at " + std::to_string(point);
    checkAfterStop(where, home, broken);
    checkRerun(where, home, broken);
  }
  std::cout << "crash points tried: " << killed << " of " << calls
            << " disk-changing calls; broken: " << broken.size() << "\n";
  EXPECT_GE(killed, std::min<long>(calls, 40));
  for (size_t index = 0; index < std::min<size_t>(broken.size(), 30); ++index) {
    ADD_FAILURE() << broken[index];
  }
}

TEST_F(RestoreCrashTest, ASignalStopsTheRestoreBetweenTwoItemsAndTheSameCommandFinishesIt) {
  long calls = countCalls();
  ASSERT_GT(calls, 0);
  const std::pair<int, std::string> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  std::vector<std::string> broken;
  long stopped = 0;
  long index = 0;
  for (long point : spread(calls, 12)) {
    const auto& [signalNumber, name] = signals[index++ % 3];
    fs::path home = scratch("signal");
    std::map<std::string, std::string> extra = crashAt(point);
    extra["VESK_CRASH_SIGNAL"] = std::to_string(signalNumber);
    testing::ProcessResult result = restore(home, extra);
    std::string where = "signal " + name + " at " + std::to_string(point);
    if (result.exitStatus == 1 &&
        result.standardError.find("interrupted by " + name) != std::string::npos) {
      ++stopped;
    } else if (result.exitStatus != 0 || account(home) != clean_) {
      // Only a signal after the last item may let the restore complete.
      broken.push_back(where + ": neither stopped nor complete: " + result.standardError);
    }
    checkAfterStop(where, home, broken);
    checkRerun(where, home, broken);
  }
  std::cout << "signal points tried: " << index << ", stopped: " << stopped
            << "; broken: " << broken.size() << "\n";
  EXPECT_GE(stopped, index - 2);
  for (size_t at = 0; at < std::min<size_t>(broken.size(), 30); ++at) ADD_FAILURE() << broken[at];
}

}  // namespace
}  // namespace vesk
