#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backup/whitelist_backup.h"
#include "core/process_values.h"
#include "source/target_application.h"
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
// an instance of it is still running (noted in `application`), and returns
// the summary alert's message, for the entry to show once the run is on
// record. When the application did not quit, or was closed and not opened
// again, or was opened again from a session without a display, the summary
// and the log say so. Throws PlatformError when the report cannot be
// written; then nothing is re-opened.
std::string completeInstall(const core::ProcessValues& values, const InstallOutcome& outcome,
                            source::ApplicationRecord& application);

// completeInstall's two halves: the report (the run's last change to the
// account), then the re-opening and the summary's text.
void writeInstallReport(const InstallOutcome& outcome);
std::string announceInstall(const core::ProcessValues& values, const InstallOutcome& outcome,
                            source::ApplicationRecord& application);

// Opens the target application again unless VESK_INSTALLER_NO_OPEN_KORVO
// is exactly "1" or an instance of it is running (noted in `application`);
// never fails.
void reopenUnlessToldNot(const core::ProcessValues& values,
                         source::ApplicationRecord& application);

}  // namespace vesk::install
