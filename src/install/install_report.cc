/*
 * Builds what a finished install leaves behind: a JSON report, written atomically where
 * installReportPath points for the target, and the message shown to the merchant. completeInstall
 * writes the report first. announceInstall then tries to reopen the application, stores the result
 * in the caller's ApplicationRecord, and appends a note when the application kept running, stayed
 * closed, or was started without a display. reopenUnlessToldNot only does the reopening. Setting
 * VESK_INSTALLER_NO_OPEN_KORVO to exactly 1 skips every reopen.
 */
#include "install/install_report.h"

#include "core/log.h"
#include "platform/clock.h"
#include "platform/json_file.h"
#include "platform/unicode.h"
#include "source/target_application.h"

namespace vesk::install {
namespace {

// One object per backup record, in record order. With no records this gives an empty JSON array,
// because the array is created explicitly.
nlohmann::json backupPaths(const std::vector<backup::BackupRecord>& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const backup::BackupRecord& record : records) {
    list.push_back(nlohmann::json{{"path", record.path}, {"file_count", record.fileCount}});
  }
  return list;
}

bool reopeningSuppressed(const platform::Environment& environment) {
  auto value = environment.find("VESK_INSTALLER_NO_OPEN_KORVO");
  // Only the exact value "1" suppresses reopening; "0", "true" or an empty value leave it on.
  return value != environment.end() && value->second == "1";
}

// Returns false both when reopening is suppressed and when reopenKorvo throws, so the recorded
// reopened flag cannot tell these two cases apart.
bool reopenTargetApplication(const core::ProcessValues& values) {
  if (reopeningSuppressed(values.environment)) return false;
  try {
    return source::reopenKorvo(values.targetApplication);
  } catch (...) {
    // The install itself is complete; an application that does not come up
    // is for the user to start, not a reason to report failure.
    return false;
  }
}

bool hasDisplay(const platform::Environment& environment) {
  // A variable that is set but empty counts as no display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    auto value = environment.find(name);
    if (value != environment.end() && !value->second.empty()) return true;
  }
  return false;
}

// What the merchant must do by hand because the application was not closed
// and opened again as the confirmation said; logged as well. Empty when
// nothing.
std::string applicationNote(const core::ProcessValues& values,
                            const source::ApplicationRecord& application) {
  // The checks run in order, so at most one note appears. Not being asked to quit gives no note; a
  // refusal to quit outranks a failed reopen, which outranks a missing display.
  if (!application.askedToQuit) return {};
  if (!application.quit) {
    core::log("Korvo Vuvo did not quit when asked; it kept running during the install");
    return "\n\n注意：Korvo Vuvo 没有按要求退出，安装期间一直在运行。"
           "请手动退出 Korvo Vuvo 后重新打开，新安装的内容才会生效。";
  }
  if (!application.reopened) {
    core::log("Korvo Vuvo was closed and not opened again");
    return "\n\n注意：Korvo Vuvo 已关闭，安装器没有重新打开它。请手动打开 Korvo Vuvo。";
  }
  // Reached only when the reopen reported success. Without DISPLAY or WAYLAND_DISPLAY, the
  // application that was started may still not appear.
  if (!hasDisplay(values.environment)) {
    core::log("Korvo Vuvo was closed and started again from a session without a display");
    return "\n\n注意：安装器不在图形桌面中运行，关闭的 Korvo Vuvo 可能无法自动重新打开。"
           "如果它没有打开，请在桌面上手动打开 Korvo Vuvo。";
  }
  return {};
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
         platform::visibleForm(backupURL.string()) +
         "\n\n请在 Korvo Vuvo 的“智能体”页面确认是否显示“我的智能体9”，"
         "并用 manuals/首跑指令卡.md 启动 VESK交付管家。";
}

void writeInstallReport(const InstallOutcome& outcome) {
  nlohmann::json report = installReport(outcome, platform::iso8601Now());
  platform::writeJsonAtomically(installReportPath(outcome.targetURL), report);
}

std::string announceInstall(const core::ProcessValues& values, const InstallOutcome& outcome,
                            source::ApplicationRecord& application) {
  // Must run before applicationNote, which reads reopened from this same record.
  application.reopened = reopenTargetApplication(values);
  return summaryMessage(outcome.verified, outcome.backup.backupURL) +
         applicationNote(values, application);
}

std::string completeInstall(const core::ProcessValues& values, const InstallOutcome& outcome,
                            source::ApplicationRecord& application) {
  // The report is written before any reopen. If writing it throws, the application is not reopened
  // and no message is built.
  writeInstallReport(outcome);
  return announceInstall(values, outcome, application);
}

void reopenUnlessToldNot(const core::ProcessValues& values,
                         source::ApplicationRecord& application) {
  application.reopened = reopenTargetApplication(values);
}

}  // namespace vesk::install
