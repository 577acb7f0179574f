// Kills the installer at evenly spread points of its disk-changing calls
// (through the crash-injection preload library) and checks after each crash
// that the merchant lost nothing: foreign content untouched, everything the
// run changed or removed saved in a backup, no half-written file, no log or
// result that claims success for the unfinished run, and a second run that
// ends exactly where a clean install would. The same points then receive
// SIGINT, SIGTERM or SIGHUP instead, which must stop the run between two
// files with error 20 under the same invariants.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "backup/whitelist_dirs.h"
#include "deploy/root_install_files.h"
#include "support/installer_process.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kAccount = "商家 崩溃-1";
const std::string kReport = "vesk-install-report.json";

fs::path accountIn(const fs::path& home) { return home / ".korvo" / "accounts" / kAccount; }
fs::path backupRootIn(const fs::path& home) { return home / ".korvo" / "vesk-install-backups"; }
fs::path logsIn(const fs::path& home) { return home / "Library" / "Logs"; }

// The outcome the run's result file records, or what is wrong with it.
std::string recordedOutcome(const fs::path& home) {
  std::string text = testing::readFile(logsIn(home) / "VESK-KorvoVuvo-Installer.result.json");
  if (text.empty()) return "<no result>";
  nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
  if (result.is_discarded() || !result.contains("outcome")) return "<unreadable result>";
  return result["outcome"].is_string() ? result["outcome"].get<std::string>() : "<no outcome>";
}

void copyTree(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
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

bool isTemporary(const std::string& path) { return path.find(".vesk-tmp-") != std::string::npos; }

// Paths of the account the package owns, and so may change and must back up.
class Ownership {
 public:
  explicit Ownership(const nlohmann::json& manifest) {
    for (const auto& agent : manifest["agents"]) {
      prefixes_.push_back("agents/" + agent.value("target_dir", agent.value("id", "")));
    }
    for (const auto& skill : manifest["skills"]) prefixes_.push_back("skills/" + skill.value("id", ""));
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
    fs::path home = template_ / "home";
    fs::path account = accountIn(home);
    auto put = [&](const std::string& path, const std::string& content) {
      testing::writeFile(account / path, content);
    };
    put("agents/我的助手/profile.jsonc", R"({"name": "我的助手"})");
    put("agents/我的助手/.memory/notes.md", "merchant's agent memory");
    put("skills/my-skill/SKILL.md", "# merchant skill");
    put("sessions/2026-12-01.json", R"({"chat": "私有会话"})");
    put("config/account.json", R"({"plan": "merchant"})");
    put("workspaces/我的资料/客户清单.md", "# 客户清单");
    put("workspaces/Zarnet商家AI交付包/_legacy/old.md", "legacy");
    put("workspaces/Zarnet商家AI交付包/MVP最小可运行验收单.md", "old checklist");
    // An earlier install of the package, then drift: what the new run replaces.
    ASSERT_EQ(install(home, {}).exitStatus, 0);
    put("agents/vesk-delivery-manager/profile.jsonc", R"({"version": "old"})");
    put("agents/vesk-store-builder/old-notes.md", "only in the old version");
    put("skills/vesk-store-audit/SKILL.md", "# old skill text");
    put("manuals/商家使用手册.md", "# old manual");
    put("manifest.json", R"({"version": "0.9"})");
    // A link below an owned folder into the merchant's own agent: the run
    // replaces it and must never write through it.
    fs::remove_all(account / "runtime-tools/scripts");
    fs::create_directory_symlink("../agents/我的助手", account / "runtime-tools/scripts");
    before_ = normalizedTree(account, {home});

    fs::path clean = scratch("clean");
    testing::ProcessResult result = install(clean, {});
    ASSERT_EQ(result.exitStatus, 0);
    clean_ = withoutReport(normalizedTree(accountIn(clean), {clean, templateHome()}));
  }

  fs::path templateHome() const { return template_ / "home"; }

  fs::path scratch(const std::string& name) {
    fs::path home = work_ / name;
    fs::remove_all(home);
    copyTree(template_ / "home", home);
    return home;
  }

  testing::ProcessResult install(const fs::path& home, std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> environment = {
        {"VESK_INSTALLER_HEADLESS", "1"},
        {"VESK_INSTALLER_HOME", home.string()},
        {"VESK_INSTALLER_ACCOUNT", kAccount},
        {"VESK_INSTALLER_NO_OPEN_KORVO", "1"},
        // The preload library comes before the sanitizer runtime.
        {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
    };
    environment.insert(extra.begin(), extra.end());
    return testing::runProgram(testing::bundledInstaller(), home, environment);
  }

  static Tree withoutReport(Tree tree) {
    tree.erase(kReport);
    return tree;
  }

  std::map<std::string, std::string> crashAt(long point) {
    return {{"LD_PRELOAD", VESK_CRASH_PRELOAD}, {"VESK_CRASH_AT", std::to_string(point)}};
  }

  // How many disk-changing calls a whole run makes.
  long countCalls() {
    fs::path counted = scratch("count");
    fs::path countFile = work_ / "count.txt";
    testing::ProcessResult first = install(
        counted,
        {{"LD_PRELOAD", VESK_CRASH_PRELOAD}, {"VESK_CRASH_COUNT_FILE", countFile.string()}});
    EXPECT_EQ(first.exitStatus, 0);
    return std::stol(testing::readFile(countFile));
  }

  // Up to `wanted` points spread evenly over 1..calls.
  static std::set<long> spread(long calls, long wanted) {
    std::set<long> points;
    if (calls <= wanted) {
      for (long point = 1; point <= calls; ++point) points.insert(point);
    } else {
      for (long index = 0; index < wanted; ++index) {
        points.insert(1 + index * (calls - 1) / (wanted - 1));
      }
    }
    return points;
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
  void checkRecordAfterCrash(long point, const fs::path& home, std::vector<std::string>& broken) {
    Tree after = normalizedTree(accountIn(home), {home, templateHome()});
    if (after == before_ || installComplete(home)) return;
    std::vector<std::string> log = testing::logMessages(home);
    std::string last = log.empty() ? "<no log>" : log.back();
    if (!last.starts_with("Run not finished: changing account ")) {
      broken.push_back("crash at " + std::to_string(point) + ": log ends with: " + last);
    }
    if (std::string outcome = recordedOutcome(home); outcome != "running") {
      broken.push_back("crash at " + std::to_string(point) + ": result says " + outcome);
    }
  }

  // Checks the three invariants that must hold right after a crash.
  void checkAfterCrash(long point, const fs::path& home, const Ownership& ownership,
                       std::vector<std::string>& broken) {
    Tree after = normalizedTree(accountIn(home), {home, templateHome()});
    std::vector<Tree> backups;
    for (const auto& entry : fs::directory_iterator(backupRootIn(home))) {
      if (entry.is_directory()) backups.push_back(normalizedTree(entry.path(), {home, templateHome()}));
    }
    auto report = [&](const std::string& what, const std::string& path) {
      broken.push_back("crash at " + std::to_string(point) + ": " + what + ": " + path);
    };
    for (const auto& [path, content] : before_) {
      auto now = after.find(path);
      bool same = now != after.end() && now->second == content;
      if (same) continue;
      if (!ownership.owns(path)) {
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
      if (content == "<dir>" || isTemporary(path)) continue;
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
  void checkRecovery(long point, const fs::path& home, std::vector<std::string>& broken) {
    testing::ProcessResult result = install(home, {});
    std::vector<std::string> log = testing::logMessages(home);
    if (result.exitStatus != 0 || log.empty() || !log.back().starts_with("HEADLESS_ALERT: 安装完成")) {
      broken.push_back("crash at " + std::to_string(point) + ": second run did not complete: " +
                       (log.empty() ? "no log" : log.back()));
      return;
    }
    Tree after = normalizedTree(accountIn(home), {home, templateHome()});
    nlohmann::json report = nlohmann::json::parse(after[kReport], nullptr, false);
    if (report.is_discarded() || report["agents"] != 9 || report["skills"] != 36) {
      broken.push_back("crash at " + std::to_string(point) + ": second run's report is wrong");
    }
    after = withoutReport(std::move(after));
    if (after == clean_) return;
    for (const auto& [path, content] : after) {
      auto expected = clean_.find(path);
      if (expected == clean_.end() || expected->second != content) {
        broken.push_back("crash at " + std::to_string(point) + ": after recovery differs: " + path);
      }
    }
    for (const auto& [path, content] : clean_) {
      if (!after.contains(path)) {
        broken.push_back("crash at " + std::to_string(point) + ": after recovery missing: " + path);
      }
    }
  }

  testing::TempDir template_;
  testing::TempDir work_;
  Tree before_;
  Tree clean_;
};

TEST_F(CrashConsistencyTest, NoCrashPointLosesOrCorruptsTheMerchantsContent) {
  long calls = countCalls();
  ASSERT_GT(calls, 0);
  std::set<long> points = spread(calls, 64);

  Ownership ownership(
      nlohmann::json::parse(testing::readFile(testing::bundledPackage() / "manifest.json")));
  std::vector<std::string> broken;
  long killed = 0;
  for (long point : points) {
    fs::path home = scratch("crash");
    testing::ProcessResult crashed = install(home, crashAt(point));
    if (crashed.exitStatus != -1) continue;  // the run ended before reaching this point
    ++killed;
    checkAfterCrash(point, home, ownership, broken);
    checkRecordAfterCrash(point, home, broken);
    checkRecovery(point, home, broken);
  }
  std::cout << "crash points tried: " << killed << " of " << calls
            << " disk-changing calls; invariants broken: " << broken.size() << "\n";
  EXPECT_GE(killed, std::min<long>(calls, 60));
  for (size_t index = 0; index < std::min<size_t>(broken.size(), 30); ++index) {
    ADD_FAILURE() << broken[index];
  }
}

TEST_F(CrashConsistencyTest, ASignalStopsTheRunBetweenTwoFilesWithError20) {
  long calls = countCalls();
  ASSERT_GT(calls, 0);
  Ownership ownership(
      nlohmann::json::parse(testing::readFile(testing::bundledPackage() / "manifest.json")));
  const std::pair<int, std::string> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  std::vector<std::string> broken;
  long interrupted = 0;
  long index = 0;
  for (long point : spread(calls, 15)) {
    const auto& [signalNumber, name] = signals[index++ % 3];
    fs::path home = scratch("signal");
    std::map<std::string, std::string> extra = crashAt(point);
    extra["VESK_CRASH_SIGNAL"] = std::to_string(signalNumber);
    testing::ProcessResult result = install(home, extra);
    std::string where = "signal " + name + " at " + std::to_string(point) + ": ";
    if (result.exitStatus != 0 || !result.standardOutput.empty() || !result.standardError.empty()) {
      broken.push_back(where + "the process did not end quietly with status 0");
      continue;
    }
    std::vector<std::string> log = testing::logMessages(home);
    std::string outcome = recordedOutcome(home);
    if (log.size() >= 2 && log[log.size() - 2] == "ERROR: 安装被中断：收到信号 " + name) {
      ++interrupted;
      if (outcome != "failed") broken.push_back(where + "result says " + outcome);
    } else if (!installComplete(home) || outcome != "installed") {
      // Only a signal after the last file may let the run complete.
      broken.push_back(where + "neither error 20 nor a complete install: " +
                       (log.empty() ? "no log" : log.back()));
    }
    checkAfterCrash(point, home, ownership, broken);
    checkRecovery(point, home, broken);
  }
  std::cout << "signal points tried: " << index << ", stopped with error 20: " << interrupted
            << "; invariants broken: " << broken.size() << "\n";
  EXPECT_GE(interrupted, index - 2);
  for (size_t at = 0; at < std::min<size_t>(broken.size(), 30); ++at) ADD_FAILURE() << broken[at];
}

}  // namespace
}  // namespace vesk
