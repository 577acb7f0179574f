#pragma once

#include <filesystem>
#include <optional>

#include "core/process_values.h"

namespace vesk::app {

// The values for this process, computed in order from `environment`: the
// run mode, the home directory, the log file, and the three constant tables
// the stages walk (root install files, owned top-level directories, legacy
// workspace entries).
core::ProcessValues makeProcessValues(platform::Environment environment,
                                      const std::filesystem::path& userHome,
                                      const std::optional<std::filesystem::path>& currentDirectory,
                                      core::AlertPresenter presentAlert,
                                      platform::TargetApplicationControl targetApplication);

// Runs the install once (as the home's owner when started as root, see
// takeHomeOwnersIdentity), turns any error that escapes it into an "ERROR: "
// log line and the failure alert, and writes the log file (see
// writableLogPath) and the result file (install/run_result.h) on every path:
// "installed", "cancelled" or "failed", also for a run that failed or was
// cancelled before it changed anything. A failed run writes both before its
// alert is shown, an installed one before its summary. Two runs write
// nothing: one whose home does not exist (error 22, alert only), and one
// started while another installer holds the home's lock (a notice only),
// whose record stays the other's. Never throws; the process's exit status
// is always 0.
void runEntry(const core::ProcessValues& values);

}  // namespace vesk::app
