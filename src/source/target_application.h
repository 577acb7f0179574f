#pragma once

#include <chrono>

#include "platform/target_application.h"

namespace vesk::source {

// How long running instances get to quit before the install goes on.
inline constexpr std::chrono::milliseconds kTerminationWait{2000};

// Asks every running instance of the target application to quit, in the
// order `control` lists them, then waits kTerminationWait once. Returns at
// once, without waiting, when none is running. Does not check whether they
// quit and never fails. True when there was an instance to ask.
bool terminateKorvoIfRunning(const platform::TargetApplicationControl& control);

// Opens the target application again, unless an instance of it is running
// (one that did not quit, or one a headless run left alone): that one stays
// the user's window, and no second instance writes into the same account.
// Does not wait for the start.
void reopenKorvo(const platform::TargetApplicationControl& control);

}  // namespace vesk::source
