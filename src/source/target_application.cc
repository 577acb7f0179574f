#include "source/target_application.h"

namespace vesk::source {

bool terminateKorvoIfRunning(const platform::TargetApplicationControl& control) {
  std::vector<int> instances = control.runningInstances();
  if (instances.empty()) return false;
  for (int instance : instances) control.requestQuit(instance);
  // One wait for all of them: they quit in parallel.
  control.sleep(kTerminationWait);
  return true;
}

void reopenKorvo(const platform::TargetApplicationControl& control) {
  if (control.runningInstances && !control.runningInstances().empty()) return;
  if (control.launch) control.launch();
}

}  // namespace vesk::source
