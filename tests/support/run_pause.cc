/*
 * Builds the environment that makes the preloaded hook stop an installer run. The hook's shell
 * polls for a "released" file in signals_, which release() or the destructor creates.
 */
#include "support/run_pause.h"

#include <fstream>

#include "test_locations.h"

namespace vesk::testing {

RunPause::RunPause(std::string after) : after_(std::move(after)) {}

RunPause::~RunPause() { release(); }

std::map<std::string, std::string> RunPause::environment() const {
  std::string released = (signals_ / "released").string();
  return {{"LD_PRELOAD", VESK_CRASH_PRELOAD},
          // The preload library carries no sanitizer of its own.
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
          {"VESK_HOOK_AFTER", after_},
          {"VESK_HOOK_COMMAND",
           "while [ ! -e '" + released + "' ] && kill -0 $PPID 2>/dev/null; do sleep 0.05; done"}};
}

// The file's mere existence is the signal.
void RunPause::release() { std::ofstream(signals_ / "released").put('\n'); }

}  // namespace vesk::testing
