#pragma once

#include "core/process_values.h"
#include "platform/alert.h"

namespace vesk::core {

// The single way the installer talks to the user. Headless runs show nothing:
// the alert is logged as "HEADLESS_ALERT: <title> - <message>" and answered
// with the first button, the field keeping its pre-filled text. Interactive
// runs take any progress display away (`values.presentProgress`), then hand
// the alert to `values.presentAlert`; an alert that cannot be shown is
// logged as "UNSHOWN_ALERT: <title> - <message>" and answered as declined.
platform::AlertAnswer showAlert(const ProcessValues& values, const platform::Alert& alert);

}  // namespace vesk::core
