#pragma once

#include <string>

#include "core/installer_error.h"

namespace vesk::core {

// The error of a run stopped by SIGINT, SIGTERM or SIGHUP: code 20,
// "安装被中断：收到信号 " and the signal's name.
InstallerError interruptedError();

// The name of the signal noted first ("SIGINT", "SIGTERM", "SIGHUP").
std::string interruptingSignalName();

// Throws interruptedError() once one of those signals has been noted
// (platform::catchInterruptions). The run calls it between two files, where
// stopping leaves nothing half-written. Touches nothing on disk.
void stopIfInterrupted();

}  // namespace vesk::core
