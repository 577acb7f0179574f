#pragma once

// What the system says about each running process, read from /proc: the
// facts that tell whether a process belongs to a desktop application.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::platform {

struct ProcessIdentity {
  pid_t pid = 0;
  pid_t parentPid = 0;
  uid_t uid = 0;
  // Exited, waiting for its parent to collect it: no longer running.
  bool zombie = false;
  // The control groups it runs in, one "<id>:<controllers>:<path>" line each.
  std::string cgroups;
  // GIO_LAUNCHED_DESKTOP_FILE from its environment: the desktop file it was
  // started from when the desktop started it through GLib.
  std::optional<std::string> launchedDesktopFile;
  // The program file it runs, as the kernel resolved it.
  std::optional<std::filesystem::path> program;
};

// Every running process, in pid order. A fact that cannot be read (another
// user's environment, say) stays empty; a process that ends while it is read
// is left out. Only reads /proc.
std::vector<ProcessIdentity> runningProcesses();

}  // namespace vesk::platform
