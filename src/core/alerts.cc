#include "core/alerts.h"

#include "core/log.h"

namespace vesk::core {

platform::AlertAnswer showAlert(const ProcessValues& values, const platform::Alert& alert) {
  if (values.headlessMode) {
    log("HEADLESS_ALERT: " + alert.title + " - " + alert.message);
    return {platform::kFirstButtonResponse, alert.fieldText.value_or("")};
  }
  // A dialog never shares the screen with progress: it would hide the
  // dialog or stand stale beside it.
  if (values.presentProgress) values.presentProgress(std::nullopt);
  std::optional<platform::AlertAnswer> answer;
  if (values.presentAlert) answer = values.presentAlert(alert);
  if (!answer) {
    // Nobody saw the question, so nobody agreed to anything.
    log("UNSHOWN_ALERT: " + alert.title + " - " + alert.message);
    return {platform::kFirstButtonResponse + 1, alert.fieldText.value_or("")};
  }
  return *answer;
}

}  // namespace vesk::core
