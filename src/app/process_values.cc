/*
 * Builds the ProcessValues a run starts from, in an order each step depends on: the headless flag
 * from the environment, then the home (which the flag controls), then the log path below that
 * home. Only a headless run may redirect its home, through VESK_INSTALLER_HOME read relative to
 * the current directory. The constant tables are read from the deploy and backup modules.
 */
#include "app/process_values.h"

#include "backup/legacy_workspace_paths.h"
#include "backup/whitelist_dirs.h"
#include "deploy/root_install_files.h"
#include "platform/unicode.h"

namespace vesk::app {

bool headlessModeFrom(const platform::Environment& environment) {
  auto value = environment.find("VESK_INSTALLER_HEADLESS");
  // Only the exact value "1" turns headless mode on; "true" or " 1" do not.
  return value != environment.end() && value->second == "1";
}

std::filesystem::path homeDirectoryFrom(const platform::Environment& environment, bool headless,
                                        const std::filesystem::path& userHome,
                                        const std::filesystem::path& currentDirectory) {
  // Interactive runs ignore VESK_INSTALLER_HOME and use the user's home.
  if (!headless) return userHome;
  auto value = environment.find("VESK_INSTALLER_HOME");
  if (value == environment.end()) return userHome;
  std::string trimmed = platform::trimWhitespace(value->second);
  if (trimmed.empty()) return userHome;
  // Example: current directory /work and value " ../h/ " trim to "../h/", join to /work/../h/ and
  // normalize to /h/. An absolute value replaces the current directory in the join.
  std::filesystem::path home = (currentDirectory / trimmed).lexically_normal();
  // A trailing "/" would leave an empty last component; the home is a
  // directory path without it.
  if (home.has_relative_path() && home.filename().empty()) home = home.parent_path();
  return home;
}

ProcessValues makeProcessValues(platform::Environment environment,
                                const std::filesystem::path& userHome,
                                const std::filesystem::path& currentDirectory,
                                AlertPresenter presentAlert,
                                platform::TargetApplicationControl targetApplication) {
  ProcessValues values;
  values.environment = std::move(environment);
  values.headlessMode = headlessModeFrom(values.environment);
  values.home = homeDirectoryFrom(values.environment, values.headlessMode, userHome, currentDirectory);
  values.packageName = kPackageName;
  // main replaces this with logPathFor's result once the identity question is settled.
  values.logPath = values.home / "Library" / "Logs" / "VESK-KorvoVuvo-Installer.log";
  values.rootInstallFiles = deploy::rootInstallFileNames();
  values.whitelistInstallDirs = backup::whitelistInstallDirNames();
  values.legacyWorkspacePaths = backup::legacyWorkspaceEntryNames();
  values.presentAlert = std::move(presentAlert);
  values.targetApplication = std::move(targetApplication);
  return values;
}

}  // namespace vesk::app
