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

// The reverse-DNS identifier the application is known by; its desktop entry
// is "<identifier>.desktop".
inline constexpr const char* kTargetBundleIdentifier = "app.korvo.vuvo";

// The control that talks to the real system, finding the application through
// its desktop entry in the XDG data directories named by `environment`.
TargetApplicationControl systemTargetApplication(const Environment& environment);

}  // namespace vesk::platform
