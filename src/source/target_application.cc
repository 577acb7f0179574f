#include "source/target_application.h"

namespace vesk::source {

ApplicationRecord terminateKorvoIfRunning(const platform::TargetApplicationControl& control) {
  ApplicationRecord record;
  std::vector<int> instances = control.runningInstances();
  if (instances.empty()) return record;
  record.wasRunning = true;
  for (int instance : instances) control.requestQuit(instance);
  record.askedToQuit = true;
  // One wait for all of them: they quit in parallel.
  control.sleep(kTerminationWait);
  record.quit = control.runningInstances().empty();
  return record;
}

bool reopenKorvo(const platform::TargetApplicationControl& control) {
  if (control.runningInstances && !control.runningInstances().empty()) return false;
  if (!control.launch) return false;
  control.launch();
  return true;
}

}  // namespace vesk::source
