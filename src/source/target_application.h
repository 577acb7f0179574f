#pragma once

#include <chrono>

#include "platform/target_application.h"

namespace vesk::source {

// How long running instances get to quit before the install goes on.
inline constexpr std::chrono::milliseconds kTerminationWait{2000};

// What became of the target application during a run, for the summary and
// the result file: the merchant restarts it by hand when it did not quit or
// was not opened again.
struct ApplicationRecord {
  bool wasRunning = false;   // instances ran when the run was about to change the account
  bool askedToQuit = false;  // each was asked to quit
  bool quit = false;         // none was left after the wait
  bool reopened = false;     // a start was requested at the end
};

// Asks every running instance of the target application to quit, in the
// order `control` lists them, then waits kTerminationWait once and looks
// whether any is left. Returns at once, without waiting, when none is
// running. Never fails.
ApplicationRecord terminateKorvoIfRunning(const platform::TargetApplicationControl& control);

// Opens the target application again, unless an instance of it is running
// (one that did not quit, or one a headless run left alone): that one stays
// the user's window, and no second instance writes into the same account.
// Does not wait for the start. True when a start was requested.
bool reopenKorvo(const platform::TargetApplicationControl& control);

}  // namespace vesk::source
