#include "app/entry.h"

#include <exception>

#include "app/failure_text.h"
#include "app/home_owner.h"
#include "backup/legacy_workspace_paths.h"
#include "backup/whitelist_dirs.h"
#include "core/alerts.h"
#include "core/installer_error.h"
#include "core/interruption_check.h"
#include "core/log.h"
#include "deploy/root_install_files.h"
#include "install/install_run.h"
#include "install/run_result.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "platform/unicode.h"

namespace vesk::app {
namespace {

// The exception in flight as the run's failure: the installer's code, if
// any, and the user-readable description. A copy that stopped because an
// interruption was noted is the run's interruption, error 20.
install::RunFailure describeCurrentException() {
  try {
    throw;
  } catch (const core::InstallerError& error) {
    return {error.code(), error.message(), std::nullopt};
  } catch (const platform::PlatformError& error) {
    if (error.code() == std::errc::interrupted) {
      core::InstallerError interrupted = core::interruptedError();
      return {interrupted.code(), interrupted.message(), std::nullopt};
    }
    return {std::nullopt, error.what(), error.code()};
  } catch (const std::exception& error) {
    // Worded by a library, and it may quote a name.
    return {std::nullopt, platform::visibleForm(error.what()), std::nullopt};
  } catch (...) {
    return {std::nullopt, "unknown error", std::nullopt};
  }
}

// Writes the log and the result file as they stand, where this run may
// write them. A failure to write either is swallowed: there is nowhere left
// to report it.
void recordRun(const core::ProcessValues& values, const install::RunRecord& record,
               install::RunOutcome outcome, const std::optional<install::RunFailure>& failure) {
  std::optional<std::filesystem::path> logPath = writableLogPath(values);
  if (!logPath) return;
  core::writeLog(*logPath);
  try {
    install::writeRunResult(*logPath, record, outcome, failure);
  } catch (...) {
  }
}

platform::Alert failureAlert(const std::string& message) {
  platform::Alert alert;
  alert.title = "安装失败";
  alert.message = message;
  alert.buttons = {"好"};
  alert.style = platform::AlertStyle::critical;
  return alert;
}

// A home that is not there (a mistyped VESK_INSTALLER_HOME, a user that
// does not exist) is refused before anything is written: the record itself
// would create folders under it, as root even.
bool homeIsMissing(const core::ProcessValues& values) {
  if (values.unresolvedHome) return false;
  try {
    return !platform::directoryExists(values.home);
  } catch (...) {
    return false;
  }
}

// One installer per home at a time: a second one (an impatient
// double-click) would ask the same questions again and then overwrite the
// first one's log and result file. A home that cannot be locked for
// another reason is not in the way.
struct InstanceLock {
  std::optional<platform::ExclusiveLock> lock;
  bool heldByAnother = false;
};

InstanceLock lockHome(const core::ProcessValues& values) {
  if (values.unresolvedHome) return {};
  try {
    std::optional<platform::ExclusiveLock> lock = platform::tryLockDirectory(values.home);
    if (!lock) return {std::nullopt, true};
    return {std::move(lock), false};
  } catch (...) {
    return {};
  }
}

}  // namespace

core::ProcessValues makeProcessValues(platform::Environment environment,
                                      const std::filesystem::path& userHome,
                                      const std::optional<std::filesystem::path>& currentDirectory,
                                      core::AlertPresenter presentAlert,
                                      platform::TargetApplicationControl targetApplication) {
  core::ProcessValues values;
  values.environment = std::move(environment);
  values.headlessMode = core::headlessModeFrom(values.environment);
  core::HomeDirectory home =
      core::homeDirectoryFrom(values.environment, values.headlessMode, userHome, currentDirectory);
  values.home = home.path;
  values.unresolvedHome = home.unresolved;
  values.packageName = core::kPackageName;
  values.logPath = values.home / "Library" / "Logs" / "VESK-KorvoVuvo-Installer.log";
  values.rootInstallFiles = deploy::rootInstallFileNames();
  values.whitelistInstallDirs = backup::whitelistInstallDirNames();
  values.legacyWorkspacePaths = backup::legacyWorkspaceEntryNames();
  values.presentAlert = std::move(presentAlert);
  values.targetApplication = std::move(targetApplication);
  return values;
}

void runEntry(const core::ProcessValues& values) {
  if (homeIsMissing(values)) {
    core::InstallerError missing = homeMissingError(values.home);
    core::log("ERROR: " + missing.message());
    core::showAlert(values, failureAlert(missing.message()));
    return;
  }
  InstanceLock instance = lockHome(values);
  if (instance.heldByAnother) {
    // Nothing of this run goes on record: the record is the other run's.
    platform::Alert notice;
    notice.title = values.packageName;
    notice.message = "安装器已在运行，请在已打开的安装器中继续。";
    core::showAlert(values, notice);
    return;
  }
  install::RunRecord record;
  record.startedAt = platform::iso8601Now();
  install::RunOutcome outcome = install::RunOutcome::failed;
  std::optional<install::RunFailure> failure;
  try {
    try {
      // First of all: nothing under the home may be read or written as root.
      takeHomeOwnersIdentity(values.home);
      outcome = install::runInstall(values, record);
    } catch (...) {
      outcome = install::RunOutcome::failed;
      failure = describeCurrentException();
      core::log("ERROR: " + failure->message + rollbackNote(record));
      // The alert names the log, and may wait long for a person: by then
      // the log must hold this run and the result must not still tell an
      // earlier run's outcome.
      recordRun(values, record, outcome, failure);
      core::showAlert(values,
                      failureAlert(failureDescription(*failure, record) + "\n\n日志位置：\n" +
                                   platform::visibleForm(
                                       writableLogPath(values).value_or(values.logPath).string())));
    }
    if (outcome == install::RunOutcome::installed && record.summary) {
      // The account is installed whatever becomes of the summary: the
      // session may end, or the person walk away, while it is open.
      recordRun(values, record, outcome, failure);
      platform::Alert summary;
      summary.title = "安装完成";
      summary.message = *record.summary;
      core::showAlert(values, summary);
    }
  } catch (...) {
    // Even reporting failed (out of memory, say); still write what we have.
  }
  recordRun(values, record, outcome, failure);
}

}  // namespace vesk::app
