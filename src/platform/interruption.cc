#include "platform/interruption.h"

#include <signal.h>

#include <atomic>

namespace vesk::platform {
namespace {

// Written only by the handler (async-signal-safe: a lock-free atomic store).
std::atomic<int> arrived{0};
static_assert(std::atomic<int>::is_always_lock_free);

void note(int signal) {
  int none = 0;
  arrived.compare_exchange_strong(none, signal);
}

// How many InterruptionsHeld live; the main thread's alone.
int held = 0;

}  // namespace

InterruptionsHeld::InterruptionsHeld() { ++held; }
InterruptionsHeld::~InterruptionsHeld() { --held; }

void catchInterruptions() {
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read must return
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void restoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

bool interruptionRequested() { return held == 0 && arrived.load() != 0; }


int interruptingSignal() { return arrived.load(); }

void clearInterruptionForTesting() { arrived.store(0); }

}  // namespace vesk::platform
