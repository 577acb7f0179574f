#include "install/install_report.h"

#include "core/alerts.h"
#include "platform/clock.h"
#include "platform/json_file.h"
#include "source/target_application.h"

namespace vesk::install {
namespace {

nlohmann::json backupPaths(const std::vector<backup::BackupRecord>& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const backup::BackupRecord& record : records) {
    list.push_back(nlohmann::json{{"path", record.path}, {"file_count", record.fileCount}});
  }
  return list;
}

bool reopeningSuppressed(const platform::Environment& environment) {
  auto value = environment.find("VESK_INSTALLER_NO_OPEN_KORVO");
  return value != environment.end() && value->second == "1";
}

void reopenTargetApplication(const core::ProcessValues& values) {
  if (reopeningSuppressed(values.environment)) return;
  try {
    source::reopenKorvo(values.targetApplication);
  } catch (...) {
    // The install itself is complete; an application that does not come up
    // is for the user to start, not a reason to report failure.
  }
}

}  // namespace

nlohmann::json installReport(const InstallOutcome& outcome, const std::string& installedAt) {
  return {
      {"installed_at", installedAt},
      {"installer", "macos_gui_app"},
      {"account_id", outcome.accountID},
      {"target", outcome.targetURL.string()},
      {"backup", outcome.backup.backupURL.string()},
      {"backup_policy", "vesk_whitelist_only"},
      {"backup_paths", backupPaths(outcome.backup.backedUp)},
      {"non_vesk_snapshot", outcome.backup.snapshotURL.string()},
      {"files_copied", outcome.filesCopied},
      {"agent_projects_generated", outcome.agentProjects},
      {"legacy_workspace_paths_removed", outcome.legacyRemoved},
      {"agents", outcome.verified.agents},
      {"skills", outcome.verified.skills},
  };
}

std::string summaryMessage(const verify::VerifiedCounts& verified,
                           const std::filesystem::path& backupURL) {
  return "已安装/更新 " + std::to_string(verified.agents) + " 个 VESK 智能体、" +
         std::to_string(verified.skills) +
         " 个技能、runtime-tools 脚本运行层、LLM-Wiki 工作区、Harness 和商家使用手册。\n\n"
         "VESK 白名单备份位置：\n" +
         backupURL.string() +
         "\n\n请在 Korvo Vuvo 的“智能体”页面确认是否显示“我的智能体9”，"
         "并用 manuals/首跑指令卡.md 启动 VESK交付管家。";
}

void writeInstallReport(const InstallOutcome& outcome) {
  nlohmann::json report = installReport(outcome, platform::iso8601Now());
  platform::writeJsonAtomically(installReportPath(outcome.targetURL), report);
}

void reopenUnlessToldNot(const core::ProcessValues& values) { reopenTargetApplication(values); }

void completeInstall(const core::ProcessValues& values, const InstallOutcome& outcome) {
  writeInstallReport(outcome);
  announceInstall(values, outcome);
}

void announceInstall(const core::ProcessValues& values, const InstallOutcome& outcome) {
  reopenTargetApplication(values);

  platform::Alert summary;
  summary.title = "安装完成";
  summary.message = summaryMessage(outcome.verified, outcome.backup.backupURL);
  core::showAlert(values, summary);
}

}  // namespace vesk::install
