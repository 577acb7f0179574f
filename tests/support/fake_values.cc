/*
 * Builds process values for in-process tests, with alerts answered by a ScriptedPerson and a
 * target application whose controls do nothing.
 */
#include "support/fake_values.h"

#include "app/entry.h"

namespace vesk::testing {

core::AlertPresenter ScriptedPerson::presenter() {
  // The lambda keeps this, so the ScriptedPerson must outlive every presenter it hands out. The
  // nth alert gets answers[n], which may itself be empty; past the script it gets the first button
  // and the field's own text.
  return [this](const platform::Alert& alert) -> std::optional<platform::AlertAnswer> {
    shown.push_back(alert);
    size_t index = shown.size() - 1;
    if (index < answers.size()) return answers[index];
    return platform::AlertAnswer{platform::kFirstButtonResponse, alert.fieldText.value_or("")};
  };
}

core::ProcessValues fakeValues(const std::filesystem::path& home, platform::Environment environment,
                               ScriptedPerson* person) {
  platform::TargetApplicationControl target;
  target.runningInstances = [] { return std::vector<int>{}; };
  target.requestQuit = [](int) {};
  target.sleep = [](std::chrono::milliseconds) {};
  target.launch = [] {};
  core::AlertPresenter presenter;
  if (person != nullptr) presenter = person->presenter();
  // The home is given directly, so VESK_INSTALLER_HOME plays no part here.
  core::ProcessValues values = app::makeProcessValues(std::move(environment), home, home,
                                                      std::move(presenter), std::move(target));
  // Set after makeProcessValues, so the run uses exactly this home and log path whatever that call
  // derived.
  values.home = home;
  values.logPath = home / "Library" / "Logs" / "VESK-KorvoVuvo-Installer.log";
  return values;
}

}  // namespace vesk::testing
