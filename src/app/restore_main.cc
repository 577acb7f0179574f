// vesk-restore: the command-line tool beside the installer that lists the
// installer's backups, restores an account from one, and prunes old ones.

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/home_owner.h"
#include "core/installer_error.h"
#include "core/progress_meter.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/library_messages.h"
#include "platform/process_info.h"
#include "platform/target_application.h"
#include "platform/terminal_alert.h"
#include "platform/terminal_progress.h"
#include "platform/unicode.h"
#include "restore/command_line.h"
#include "restore/restore_command.h"
#include "restore/restore_error.h"

namespace {

using namespace vesk;

// The home the command works on: --home as given (relative to the working
// directory, "." and ".." resolved by text), else the user's home.
std::filesystem::path homeFor(const restore::CommandLine& line,
                              const platform::Environment& environment) {
  if (!line.home) return platform::userHomeDirectory(environment);
  std::filesystem::path home(*line.home);
  if (home.is_relative()) home = platform::currentDirectory() / home;
  return home.lexically_normal();
}

int run(const std::vector<std::string>& arguments) {
  restore::CommandLine line;
  try {
    line = restore::parseCommandLine(arguments);
  } catch (const restore::UsageError& error) {
    std::cerr << "vesk-restore: " << error.what() << "\nRun 'vesk-restore --help' for usage.\n";
    return restore::kExitUsage;
  }
  if (line.help) {
    std::cout << restore::helpText(line.command);
    return restore::kExitSuccess;
  }
  platform::Environment environment = platform::environmentSnapshot();
  // Held before root is given up for the home owner's identity.
  std::optional<std::filesystem::path> bundleResources = platform::heldBundleResources();
  std::filesystem::path home;
  platform::DesktopFileTrust trust = platform::DesktopFileTrust::rootOrSelf;
  platform::Environment launchEnvironment;
  std::filesystem::path logPath;
  try {
    home = homeFor(line, environment);
    // Decided while still root: the desktop files the quit request trusts,
    // and the environment the application would be started in.
    trust = app::desktopFileTrust(home);
    launchEnvironment = app::applicationEnvironment(environment, home);
    logPath = app::logPathFor(home, home / "Library" / "Logs" / "VESK-KorvoVuvo-Restore.log");
    // Nothing under another user's home is read or written as root.
    app::takeHomeOwnersIdentity(home);
  } catch (const core::InstallerError& error) {
    std::cerr << "vesk-restore: error " << error.code() << ": " << error.message() << "\n";
    return restore::kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "vesk-restore: " << platform::visibleForm(error.what()) << "\n";
    return restore::kExitFailure;
  }
  // The tool has no unattended mode: it asks on the terminal or not at all.
  environment.erase("VESK_INSTALLER_HEADLESS");
  launchEnvironment.erase("VESK_INSTALLER_HEADLESS");
  platform::TargetApplicationControl target =
      platform::systemTargetApplication(launchEnvironment, trust);
  core::ProcessValues values = app::makeProcessValues(
      std::move(environment), home, home,
      [](const platform::Alert& alert) { return platform::presentAlertOnTerminal(alert); },
      std::move(target));
  values.logPath = logPath;
  values.bundleResources = std::move(bundleResources);
  // Progress as the installer shows it on a terminal: one line on the
  // controlling terminal, never on stdout or stderr, whose results and
  // errors a script may read; nothing without a terminal.
  values.presentProgress = core::presenterFor(std::make_shared<platform::TerminalProgressLine>());
  restore::Streams streams{std::cout, std::cerr};
  return restore::runCommand(values, line, streams);
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C or a closed terminal must not kill a restore half-way through an
  // item: it stops at the next point between two, and a waiting question
  // answers as declined.
  platform::catchInterruptions();
  platform::ignoreFileSizeSignal();
  platform::silenceLibraryMessages();
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "vesk-restore: " << vesk::platform::visibleForm(error.what()) << "\n";
  } catch (...) {
    std::cerr << "vesk-restore: unknown error\n";
  }
  return vesk::restore::kExitFailure;
}
