#pragma once

namespace vesk::platform {

// GLib, and the libraries built on it, print their warnings to standard
// error and their debug messages (G_MESSAGES_DEBUG) to standard output.
// After this call they print nothing: the installer's only text is its log.
// Call it once at start, before anything uses those libraries; later calls
// do nothing.
void silenceLibraryMessages();

}  // namespace vesk::platform
