#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backup/whitelist_backup.h"
#include "core/process_values.h"
#include "verify/install_verification.h"

namespace vesk::install {

// What one successful run did, as the report and the summary tell it.
struct InstallOutcome {
  std::string accountID;
  std::filesystem::path targetURL;
  backup::BackupResult backup;
  std::vector<std::string> legacyRemoved;
  std::int64_t filesCopied = 0;
  std::vector<std::string> agentProjects;
  verify::VerifiedCounts verified;
};

using verify::installReportPath;

// The install report: exactly the thirteen members describing `outcome`,
// with `installedAt` as "installed_at". Lists that are empty stay present as
// empty arrays.
nlohmann::json installReport(const InstallOutcome& outcome, const std::string& installedAt);

// The summary alert's message.
std::string summaryMessage(const verify::VerifiedCounts& verified,
                           const std::filesystem::path& backupURL);

// The end of a successful run: writes the report (pretty-printed, keys
// sorted, atomically, replacing an earlier one), opens the target
// application again unless VESK_INSTALLER_NO_OPEN_KORVO is exactly "1" or
// an instance of it is still running, and shows the summary alert. Throws
// PlatformError when the report cannot be written; then nothing is
// re-opened and no summary is shown.
void completeInstall(const core::ProcessValues& values, const InstallOutcome& outcome);

// completeInstall's two halves: the report (the run's last change to the
// account), then the re-opening and the summary.
void writeInstallReport(const InstallOutcome& outcome);
void announceInstall(const core::ProcessValues& values, const InstallOutcome& outcome);

// Opens the target application again unless VESK_INSTALLER_NO_OPEN_KORVO
// is exactly "1" or an instance of it is running; never fails.
void reopenUnlessToldNot(const core::ProcessValues& values);

}  // namespace vesk::install
