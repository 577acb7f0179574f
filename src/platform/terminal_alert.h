#pragma once

#include <filesystem>
#include <optional>

#include "platform/alert.h"

namespace vesk::platform {

// Shows `alert` as a dialog on the terminal `device` (the controlling terminal
// by default; never stdout or stderr) and blocks until it is answered. The
// buttons are numbered in order; Enter alone picks the first. A text field is
// asked for first: Enter keeps the pre-filled text, anything typed replaces
// it. End of input or a read error answers as a button other than the first,
// so nothing proceeds without consent. Returns none when the terminal cannot
// be opened, i.e. the alert could not be shown at all.
std::optional<AlertAnswer> presentAlertOnTerminal(
    const Alert& alert, const std::filesystem::path& device = "/dev/tty");

}  // namespace vesk::platform
