#include <exception>
#include <memory>
#include <optional>

#include "app/entry.h"
#include "app/home_owner.h"
#include "core/process_values.h"
#include "core/progress_meter.h"
#include "platform/file_system.h"
#include "platform/gtk_alert.h"
#include "platform/gtk_progress.h"
#include "platform/interruption.h"
#include "platform/library_messages.h"
#include "platform/process_info.h"
#include "platform/target_application.h"
#include "platform/terminal_alert.h"
#include "platform/terminal_progress.h"

namespace {

// None when the working directory cannot be read (it was removed, say).
std::optional<std::filesystem::path> currentDirectoryIfReadable() {
  try {
    return vesk::platform::currentDirectory();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

int main() {
  // Whatever happens, nothing reaches the runtime's default handler (which
  // would print) and the exit status stays 0.
  std::set_terminate([] { std::_Exit(0); });
  // Ctrl-C, a closed terminal or a session ending must not kill the run
  // half-way through an account: the run stops at its next safe point, and
  // a waiting dialog answers as declined.
  vesk::platform::catchInterruptions();
  vesk::platform::ignoreFileSizeSignal();
  try {
    using namespace vesk;
    platform::silenceLibraryMessages();
    platform::Environment environment = platform::environmentSnapshot();
    std::filesystem::path userHome = platform::userHomeDirectory(environment);
    // Chosen once: dialogs and progress on the desktop when there is one,
    // else on the terminal (or, without either, nowhere: the alert is
    // logged as unshown). Headless runs show nothing, so they never connect
    // to a display.
    core::AlertPresenter presenter = [](const platform::Alert& alert) {
      return platform::presentAlertOnTerminal(alert);
    };
    core::ProgressPresenter progress;
    const bool headless = core::headlessModeFrom(environment);
    if (!headless && platform::openDesktopDisplay(environment)) {
      presenter = [](const platform::Alert& alert) {
        return platform::presentAlertWithGtk(alert);
      };
      progress = core::presenterFor(std::make_shared<platform::GtkProgressWindow>());
    } else if (!headless) {
      progress = core::presenterFor(std::make_shared<platform::TerminalProgressLine>());
    }
    core::ProcessValues values = app::makeProcessValues(
        std::move(environment), userHome, currentDirectoryIfReadable(), std::move(presenter), {});
    values.presentProgress = std::move(progress);
    // Decided before the run may give up root: the application a root run
    // re-opens is the home owner's, in their environment, from desktop
    // files nobody else chose.
    values.targetApplication = platform::systemTargetApplication(
        app::applicationEnvironment(values.environment, values.home),
        app::desktopFileTrust(values.home));
    values.logPath = app::logPathFor(values.home, values.logPath);
    // Held before the run may give up root for the home owner's identity.
    values.bundleResources = platform::heldBundleResources();
    app::runEntry(values);
  } catch (...) {
  }
  return 0;
}
