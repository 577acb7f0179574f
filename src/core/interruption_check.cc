/*
 * Turns the signal the platform layer noted into the installer's code-20 interruption error, and
 * throws that error when an interruption has been requested.
 */
#include "core/interruption_check.h"

#include <signal.h>

#include <string>

#include "platform/interruption.h"

namespace vesk::core {
namespace {

// Any signal other than these three is shown as its number, such as "30".
std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return std::to_string(signal);
  }
}

}  // namespace

std::string interruptingSignalName() { return signalName(platform::interruptingSignal()); }

InstallerError interruptedError() {
  return InstallerError(20, "安装被中断：收到信号 " + interruptingSignalName());
}

// Checking only reads the platform flag, so it is cheap enough to call between every two files.
void stopIfInterrupted() {
  if (platform::interruptionRequested()) throw interruptedError();
}

}  // namespace vesk::core
