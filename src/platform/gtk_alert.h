#pragma once

#include <optional>

#include "platform/alert.h"
#include "platform/process_info.h"

namespace vesk::platform {

// Connects to the graphical display that `environment` names (DISPLAY or
// WAYLAND_DISPLAY, not blank) and readies GTK for dialogs there, with the
// libraries' own messages silenced first. False, with nothing shown, when
// neither is set or the connection does not open. Call once, at start.
// Losing an X display later (the session ends, the server dies) does not
// end the process: it is noted (desktopDisplayLost), and from then on
// nothing more is shown.
bool openDesktopDisplay(const Environment& environment);

// True once the connection to the X display was lost.
bool desktopDisplayLost();

// Runs `work` (calls into GTK) unless the display was lost; when it is lost
// during `work`, the work is left where it was, never resumed, and nothing
// calls GTK again. False when the display was lost, before or during.
// `work` keeps what it allocates outside its own frames: a loss skips
// their ends.
bool onLiveDisplay(void (*work)(void*), void* data);

// Shows `alert` as a modal GTK dialog on the display openDesktopDisplay
// opened, in front of other windows, and blocks until it is answered: the
// title as its main text and window title, the message below it, the
// buttons in order with the first the default (Enter), the critical style
// as an error dialog. A text field is an editable drop-down offering the
// choices, pre-filled, with the keyboard focus in its text; Enter there
// answers with the first button. Closing the window (Escape, the close
// button) or an interruption signal (see interruption.h; one that arrived
// before the dialog too) answers as a button other than the first. The
// window is gone from the screen when this returns. None when the display
// was lost before or while the dialog was open: it was not, or no longer,
// shown, and nobody can answer it.
std::optional<AlertAnswer> presentAlertWithGtk(const Alert& alert);

}  // namespace vesk::platform
