#include "platform/library_messages.h"

#include <glib.h>

namespace vesk::platform {
namespace {

GLogWriterOutput dropMessage(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

void dropText(const gchar*) {}

}  // namespace

void silenceLibraryMessages() {
  // GLib aborts when the writer is set twice.
  static bool silenced = false;
  if (silenced) return;
  silenced = true;
  g_log_set_writer_func(dropMessage, nullptr, nullptr);
  g_set_print_handler(dropText);
  g_set_printerr_handler(dropText);
}

}  // namespace vesk::platform
