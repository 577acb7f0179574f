#pragma once

#include <filesystem>
#include <optional>

#include "platform/alert.h"

namespace vesk::platform {

// Shows `alert` as a dialog on the terminal `device` (the controlling terminal
// by default; never stdout or stderr) and blocks until it is answered. A text
// field is asked for first: Enter keeps the pre-filled text, anything typed
// replaces it; the message's lines that list the choices are numbered, and a
// choice or its number picks that choice, while a number the list does not
// have is asked again with a hint. Then the buttons are numbered in
// order, Enter alone picking the first; a wrong answer gets one line saying
// what is expected. A one-button alert waits for Enter. End of input, a read
// error or an interruption signal (see interruption.h; one that arrived
// before the dialog too) answers as a button other than the first, so
// nothing proceeds without consent; after an interruption a one-button
// alert without a field is still shown, not waited for. What the dialog shows always ends with a
// line feed. Returns none when the terminal cannot be opened, i.e. the alert
// could not be shown at all.
std::optional<AlertAnswer> presentAlertOnTerminal(const Alert& alert,
                                                  const std::filesystem::path& device = "/dev/tty");

}  // namespace vesk::platform
