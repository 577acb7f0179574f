#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/process_values.h"
#include "platform/alert.h"

namespace vesk::testing {

// Stands in for the person at the screen: records every alert it is shown
// and answers from a script (the first button once the script runs out).
struct ScriptedPerson {
  std::vector<platform::Alert> shown;
  std::vector<std::optional<platform::AlertAnswer>> answers;

  core::AlertPresenter presenter();
};

// Process values for an in-process run with home `home` and environment
// `environment` (VESK_INSTALLER_HEADLESS in it decides the mode). Alerts go
// to `person` when given; the target application is a fake that has no
// running instances and launches nothing.
core::ProcessValues fakeValues(const std::filesystem::path& home,
                              platform::Environment environment = {},
                              ScriptedPerson* person = nullptr);

}  // namespace vesk::testing
