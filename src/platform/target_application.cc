#include "platform/target_application.h"

#include <thread>

namespace vesk::platform {

TargetApplicationControl systemTargetApplication(const Environment&) {
  TargetApplicationControl control;
  control.runningInstances = [] { return std::vector<int>{}; };
  control.requestQuit = [](int) {};
  control.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  control.launch = [] {};
  return control;
}

}  // namespace vesk::platform
