#include <exception>
#include <optional>

#include "app/entry.h"
#include "core/process_values.h"
#include "platform/file_system.h"
#include "platform/library_messages.h"
#include "platform/process_info.h"
#include "platform/target_application.h"
#include "platform/terminal_alert.h"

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
  try {
    using namespace vesk;
    platform::silenceLibraryMessages();
    platform::Environment environment = platform::environmentSnapshot();
    std::filesystem::path userHome = platform::userHomeDirectory(environment);
    platform::TargetApplicationControl target = platform::systemTargetApplication(environment);
    core::ProcessValues values = app::makeProcessValues(
        std::move(environment), userHome, currentDirectoryIfReadable(),
        [](const platform::Alert& alert) { return platform::presentAlertOnTerminal(alert); },
        std::move(target));
    app::runEntry(values);
  } catch (...) {
  }
  return 0;
}
