#include "app/entry.h"

#include <exception>

#include "app/home_owner.h"
#include "backup/legacy_workspace_paths.h"
#include "backup/whitelist_dirs.h"
#include "core/alerts.h"
#include "core/log.h"
#include "deploy/root_install_files.h"
#include "install/install_run.h"

namespace vesk::app {
namespace {

// The user-readable description of the exception in flight.
std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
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
  try {
    try {
      // First of all: nothing under the home may be read or written as root.
      takeHomeOwnersIdentity(values.home);
      install::runInstall(values);
    } catch (...) {
      std::string description = describeCurrentException();
      core::log("ERROR: " + description);
      platform::Alert failure;
      failure.title = "安装失败";
      failure.message = description + "\n\n日志位置：\n" + values.logPath.string();
      failure.buttons = {"好"};
      failure.style = platform::AlertStyle::critical;
      core::showAlert(values, failure);
    }
  } catch (...) {
    // Even reporting failed (out of memory, say); still write what we have.
  }
  if (std::optional<std::filesystem::path> logPath = writableLogPath(values)) {
    core::writeLog(*logPath);
  }
}

}  // namespace vesk::app
