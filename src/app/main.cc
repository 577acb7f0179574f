#include <exception>

#include "app/entry.h"
#include "core/process_values.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/process_info.h"
#include "platform/target_application.h"
#include "platform/terminal_alert.h"

namespace {

std::filesystem::path currentDirectoryOrRoot() {
  try {
    return vesk::platform::currentDirectory();
  } catch (...) {
    return "/";
  }
}

}  // namespace

int main() {
  // Whatever happens, nothing reaches the runtime's default handler (which
  // would print) and the exit status stays 0.
  std::set_terminate([] { std::_Exit(0); });
  // Ctrl-C, a closed terminal or a session ending must not kill the run
  // half-way through an account: the run stops at its next safe point.
  vesk::platform::catchInterruptions();
  try {
    using namespace vesk;
    platform::Environment environment = platform::environmentSnapshot();
    std::filesystem::path userHome = platform::userHomeDirectory(environment);
    platform::TargetApplicationControl target = platform::systemTargetApplication(environment);
    core::ProcessValues values = app::makeProcessValues(
        std::move(environment), userHome, currentDirectoryOrRoot(),
        [](const platform::Alert& alert) { return platform::presentAlertOnTerminal(alert); },
        std::move(target));
    app::runEntry(values);
  } catch (...) {
  }
  return 0;
}
