#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/process_info.h"

namespace vesk::platform {

// How the installer reaches the target desktop application. The run only
// ever goes through these calls, so tests can stand in for the OS.
struct TargetApplicationControl {
  // Process ids of the current user's running instances of the application.
  std::function<std::vector<int>()> runningInstances;
  // Politely asks one instance to quit; whether the request arrived is not
  // reported.
  std::function<void(int)> requestQuit;
  // Blocks the calling thread.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Starts the application detached, without waiting for it; does nothing
  // when no application can be found.
  std::function<void()> launch;
};

// The reverse-DNS identifier the application is known by; its desktop file
// is "<identifier>.desktop".
inline constexpr const char* kTargetBundleIdentifier = "app.korvo.vuvo";

// Which desktop files may name the application: any that GLib would find,
// or only files in folders that root or the identity the process runs as
// alone may change (owned by one of them; writable by anyone else only with
// the sticky bit, or by root's group). An ignored file counts as absent.
enum class DesktopFileTrust { any, rootOrSelf };

// The control that talks to the real system. The application is the one
// whose desktop file GLib finds in the XDG data directories of this process,
// looked up anew at each call. An instance is a process of the current user,
// other than this one, that the desktop says belongs to it (see
// applicationInstances): the systemd unit it was started in, the desktop
// file GLib started it from, or its own program file. The quit request is
// SIGTERM. The launch goes through the desktop file (or, without one, an
// executable at "/Applications/Korvo.app") in a session of its own, standard
// streams on /dev/null, in the home directory of `environment` (unless the
// desktop file names another), with `environment` less the installer's own
// VESK_INSTALLER_* variables; nothing of it is left for this process to reap.
TargetApplicationControl systemTargetApplication(const Environment& environment,
                                                 DesktopFileTrust trust = DesktopFileTrust::any);

}  // namespace vesk::platform
