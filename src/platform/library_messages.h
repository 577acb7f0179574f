#pragma once

namespace vesk::platform {

// The installer never writes to stdout or stderr, but the libraries it uses
// for dialogs and launching (GLib, GIO, GTK and the accessibility bridge
// they load) print warnings and notes there on their own, e.g. when no
// accessibility bus is running. After this call every such message is
// dropped. Safe to call more than once; call it before the libraries are
// first used.
void silenceLibraryMessages();

}  // namespace vesk::platform
