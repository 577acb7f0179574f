#pragma once

#include <filesystem>
#include <string>

#include "backup/backup_names.h"
#include "core/process_values.h"
#include "install/run_result.h"
#include "platform/clock.h"

namespace vesk::install {

// One installation of the package into one account, every stage strictly
// after the previous one. Returns installed, or cancelled when the user
// declined (one log line says so); throws the first error of any stage
// unchanged. `record` learns the package, the account and whether changes
// started as the run goes, for the result file.
//
// The whole package is checked before the target application is asked to
// quit. Until the backup root is created nothing on disk changes. Once the
// account's lock is held, and before the backup, the log so far (with a
// closing note that the run is changing the account) and a "running"
// result are written; a failure to write them stops the run there, with
// the account untouched. Between two files from then on, a noted
// interruption stops the run with InstallerError 20.
//
// From the package check until the summary alert, an interactive run shows
// through `values.presentProgress` which step it is at (checking the
// package, closing the application, backing up, installing, verifying)
// and, where the step's work is known, its files and bytes done; the
// display is gone before any alert and when the run returns or throws.
RunOutcome runInstall(const core::ProcessValues& values, RunRecord& record);

// The same, for callers that keep no record.
inline RunOutcome runInstall(const core::ProcessValues& values) {
  RunRecord record;
  return runInstall(values, record);
}

// The confirmation alert's message for `accountID`.
std::string confirmationMessage(const std::string& accountID);

// The run's stamp and the backup root live with the backups, where the
// restore tool finds them too.
using backup::backupRootFor;
using backup::stampFrom;

}  // namespace vesk::install
