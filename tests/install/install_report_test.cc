/*
 * Tests the install report and the end-of-install step without running the installer.
 * installReport turns an InstallOutcome and a timestamp into JSON whose thirteen keys serialize in
 * sorted order. summaryMessage builds the completion text from the verified counts and the backup
 * path. completeInstall writes the report, uses the environment to decide whether to launch the
 * target application again, and returns the summary, adding a note when the application must be
 * restarted by hand. Launches are counted through lambdas, and the core log is cleared before each
 * case and after each loop so later tests start empty.
 */
#include "install/install_report.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/json_file.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace vesk::install {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// The same outcome is used by every test, and only the target varies. The verified counts of 9
// agents and 36 skills reappear in every summary check.
InstallOutcome outcomeIn(const fs::path& target) {
  InstallOutcome outcome;
  outcome.accountID = "shop 1";
  outcome.targetURL = target;
  // These are only strings; nothing is created at either path.
  outcome.backup.backupURL = "/h/.korvo/vesk-install-backups/shop 1-vesk-before-zovizod-x";
  outcome.backup.snapshotURL = "/h/.korvo/vesk-install-backups/shop 1-non-vesk-snapshot-x.json";
  outcome.filesCopied = 42;
  outcome.verified = {9, 36};
  return outcome;
}

TEST(InstallReport, HoldsTheThirteenKeysSortedWithEmptyArrays) {
  nlohmann::json report = installReport(outcomeIn("/h/t"), "2026-12-05T18:30:21Z");
  // Key order is checked on the text that platform::serializeJson writes, not on the JSON value.
  std::string text = platform::serializeJson(report);

  const char* keys[] = {"account_id",
                        "agent_projects_generated",
                        "agents",
                        "backup",
                        "backup_paths",
                        "backup_policy",
                        "files_copied",
                        "installed_at",
                        "installer",
                        "legacy_workspace_paths_removed",
                        "non_vesk_snapshot",
                        "skills",
                        "target"};
  // Exactly thirteen keys: none missing and none extra.
  EXPECT_EQ(report.size(), std::size(keys));
  size_t previous = 0;
  for (const char* key : keys) {
    // The closing quote and colon keep "backup" from matching inside "backup_paths".
    size_t at = text.find("\"" + std::string(key) + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    // Strictly increasing offsets prove that the keys appear in the listed order; the first key
    // comes after the opening brace, so it clears 0.
    EXPECT_GT(at, previous) << key;
    previous = at;
  }
  EXPECT_EQ(report["installer"], "macos_gui_app");
  EXPECT_EQ(report["backup_policy"], "vesk_whitelist_only");
  EXPECT_EQ(report["installed_at"], "2026-12-05T18:30:21Z");
  EXPECT_EQ(report["account_id"], "shop 1");
  EXPECT_EQ(report["target"], "/h/t");
  EXPECT_EQ(report["files_copied"], 42);
  EXPECT_EQ(report["agents"], 9);
  EXPECT_EQ(report["skills"], 36);
  for (const char* list :
       {"backup_paths", "agent_projects_generated", "legacy_workspace_paths_removed"}) {
    // Empty outcome lists still serialize as empty arrays.
    EXPECT_TRUE(report[list].is_array() && report[list].empty()) << list;
  }
  EXPECT_EQ(report["backup"], "/h/.korvo/vesk-install-backups/shop 1-vesk-before-zovizod-x");
}

TEST(InstallReport, ListsKeepTheirOrderAndRecordsTheirFields) {
  InstallOutcome outcome = outcomeIn("/h/t");
  outcome.backup.backedUp = {{"agents/b", 3}, {"manifest.json", 1}};
  // Given out of alphabetical order, so the report is shown to keep input order rather than sort.
  outcome.agentProjects = {"agents/b/project", "agents/a/project"};
  outcome.legacyRemoved = {"workspaces/z", "workspaces/a"};
  nlohmann::json report = installReport(outcome, "t");

  EXPECT_EQ(report["backup_paths"], nlohmann::json::parse(R"([{"file_count": 3, "path": "agents/b"},
                                      {"file_count": 1, "path": "manifest.json"}])"));
  EXPECT_EQ(report["agent_projects_generated"],
            (std::vector<std::string>{"agents/b/project", "agents/a/project"}));
  EXPECT_EQ(report["legacy_workspace_paths_removed"],
            (std::vector<std::string>{"workspaces/z", "workspaces/a"}));
  std::string text = platform::serializeJson(report);
  // Keys inside each backup_paths record are sorted as well, so file_count precedes path.
  EXPECT_LT(text.find("\"file_count\": 3"), text.find("\"path\": \"agents/b\""));
}

TEST(SummaryMessage, NamesTheVerifiedCountsAndTheBackup) {
  EXPECT_EQ(summaryMessage({9, 36}, "/h/.korvo/vesk-install-backups/b"),
            "已安装/更新 9 个 VESK 智能体、36 个技能、runtime-tools 脚本运行层、LLM-Wiki 工作区、"
            "Harness 和商家使用手册。\n\nVESK 白名单备份位置：\n/h/.korvo/vesk-install-backups/b"
            "\n\n请在 Korvo Vuvo 的“智能体”页面确认是否显示“我的智能体9”，并用 "
            "manuals/首跑指令卡.md 启动 VESK交付管家。");
  // A count of 1000 is printed with no digit grouping, and zero is printed as 0.
  EXPECT_TRUE(
      summaryMessage({1000, 0}, "b").starts_with("已安装/更新 1000 个 VESK 智能体、0 个技能"));
}

// Only the exact value "1" stops the relaunch; unset, "0", "true", empty and " 1" all relaunch.
TEST(CompleteInstall, WritesReportReopensUnlessToldAndGivesTheSummary) {
  struct Case {
    const char* name;
    std::optional<std::string> noOpen;
    bool launched;
  };
  const Case cases[] = {
      {"unset", std::nullopt, true}, {"exactly 1", "1", false}, {"0", "0", true},
      {"true", "true", true},        {"empty", "", true},       {"1 with space", " 1", true},
  };
  for (const Case& c : cases) {
    TempDir temp;
    fs::path target = temp / "账号 shop";
    fs::create_directories(target);
    // A stale report with foreign keys is written first, so the checks show it is replaced whole
    // rather than merged.
    testing::writeFile(installReportPath(target), "{\"old\": true, \"stale\": 1}");
    int launches = 0;
    core::ProcessValues values;
    values.headlessMode = true;
    if (c.noOpen) values.environment["VESK_INSTALLER_NO_OPEN_KORVO"] = *c.noOpen;
    // Counts launches instead of starting anything.
    values.targetApplication.launch = [&] { ++launches; };
    core::clearLogForTesting();

    source::ApplicationRecord application;
    std::string summary = completeInstall(values, outcomeIn(target), application);
    EXPECT_EQ(application.reopened, c.launched) << c.name;

    EXPECT_EQ(launches, c.launched ? 1 : 0) << c.name;
    nlohmann::json report = nlohmann::json::parse(readFile(installReportPath(target)));
    // The thirteen keys of installReport, with the stale keys gone.
    EXPECT_EQ(report.size(), 13u) << c.name;
    EXPECT_FALSE(report.contains("old")) << c.name;
    EXPECT_EQ(report["target"], target.string()) << c.name;
    // Shown by the entry, once the run is on record.
    EXPECT_TRUE(core::logLines().empty()) << c.name;
    EXPECT_EQ(summary, summaryMessage({9, 36}, outcomeIn(target).backup.backupURL)) << c.name;
  }
  core::clearLogForTesting();
}

TEST(CompleteInstall, ReportThatCannotBeWrittenStopsBeforeReopening) {
  TempDir temp;
  int launches = 0;
  core::ProcessValues values;
  values.headlessMode = true;
  values.targetApplication.launch = [&] { ++launches; };
  core::clearLogForTesting();
  source::ApplicationRecord application;
  // The target directory does not exist, so writing the report throws; zero launches proves the
  // report is written before any reopening.
  EXPECT_THROW(completeInstall(values, outcomeIn(temp / "missing"), application),
               platform::PlatformError);
  EXPECT_EQ(launches, 0);
  EXPECT_TRUE(core::logLines().empty());
}

// The confirmation promised to close Korvo Vuvo and open it again: where
// that did not happen, the merchant is told to do it by hand.
TEST(CompleteInstall, TheSummaryTellsWhenKorvoVuvoMustBeRestartedByHand) {
  struct Case {
    const char* name;
    source::ApplicationRecord application;
    platform::Environment environment;
    const char* note;  // after the usual summary; empty: nothing more
    const char* logged;
  };
  // A DISPLAY value marks a graphical session; without one, a relaunched application gets the
  // warning note.
  const platform::Environment desktop = {{"DISPLAY", ":0"}};
  const Case cases[] = {
      {"not running", {}, {}, "", nullptr},
      {"closed and opened again", {true, true, true, false}, desktop, "", nullptr},
      {"would not close",
       {true, true, false, false},
       desktop,
       "\n\n注意：Korvo Vuvo 没有按要求退出，安装期间一直在运行。"
       "请手动退出 Korvo Vuvo 后重新打开，新安装的内容才会生效。",
       "Korvo Vuvo did not quit when asked; it kept running during the install"},
      {"closed, not to be opened again",
       {true, true, true, false},
       {{"DISPLAY", ":0"}, {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}},
       "\n\n注意：Korvo Vuvo 已关闭，安装器没有重新打开它。请手动打开 Korvo Vuvo。",
       "Korvo Vuvo was closed and not opened again"},
      {"closed from a session without a display (over SSH)",
       {true, true, true, false},
       {},
       "\n\n注意：安装器不在图形桌面中运行，关闭的 Korvo Vuvo 可能无法自动重新打开。"
       "如果它没有打开，请在桌面上手动打开 Korvo Vuvo。",
       "Korvo Vuvo was closed and started again from a session without a display"},
  };
  for (const Case& c : cases) {
    TempDir temp;
    fs::path target = temp / "账号 shop";
    fs::create_directories(target);
    core::ProcessValues values;
    values.environment = c.environment;
    std::vector<int> running;
    // Instance 42 is reported as still running only when the application was running and did not
    // quit; that is how a refusal to close is detected.
    if (c.application.wasRunning && !c.application.quit) running = {42};
    values.targetApplication.runningInstances = [&] { return running; };
    values.targetApplication.launch = [] {};
    core::clearLogForTesting();
    source::ApplicationRecord application = c.application;
    std::string summary = completeInstall(values, outcomeIn(target), application);
    EXPECT_EQ(summary, summaryMessage({9, 36}, outcomeIn(target).backup.backupURL) + c.note)
        << c.name;
    if (c.logged) {
      ASSERT_EQ(core::logLines().size(), 1u) << c.name;
      // Log lines carry a prefix ending in "] ", so only the message ending is compared.
      EXPECT_TRUE(core::logLines()[0].ends_with(std::string("] ") + c.logged)) << c.name;
    } else {
      EXPECT_TRUE(core::logLines().empty()) << c.name;
    }
  }
  core::clearLogForTesting();
}

}  // namespace
}  // namespace vesk::install
