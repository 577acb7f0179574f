#pragma once

namespace vesk::platform {

// Ctrl-C at the terminal, a closed terminal window and a session that logs
// out reach the process as SIGINT, SIGHUP and SIGTERM. The installer must not
// die of them half-way through an account: once `catchInterruptions` has run,
// a signal only leaves a note, and the code that waits (a dialog) or works
// (between two files) looks at the note and stops where nothing is
// half-done. The handlers do not restart interrupted calls, so a blocking
// read returns at once with EINTR.
void catchInterruptions();

// A file-size limit (RLIMIT_FSIZE: a login class, a fleet agent, a service's
// LimitFSIZE) smaller than a file the run writes would end the process on
// the spot with SIGXFSZ, leaving no error and a result still running. Once
// `ignoreFileSizeSignal` has run, the write fails with EFBIG instead and
// the run fails the way any failed write makes it fail.
void ignoreFileSizeSignal();

// Undoes ignoreFileSizeSignal in a child about to run another program, which
// expects the default; async-signal-safe.
void restoreFileSizeSignal();

// True once one of the three signals arrived after catchInterruptions.
bool interruptionRequested();

// The signal that arrived first (SIGINT, SIGTERM or SIGHUP), 0 when none did.
int interruptingSignal();

// While one lives, interruptionRequested answers false: putting an account
// back after a failure must finish, a second Ctrl-C included. The note stays
// and counts again once the last one is gone.
class InterruptionsHeld {
 public:
  InterruptionsHeld();
  ~InterruptionsHeld();
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
};

// Forgets an arrived signal, so in-process tests start clean.
void clearInterruptionForTesting();

}  // namespace vesk::platform
