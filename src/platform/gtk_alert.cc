#include "platform/gtk_alert.h"

#include <gtk/gtk.h>

#include "platform/interruption.h"
#include "platform/library_messages.h"

namespace vesk::platform {
namespace {

constexpr int kDeclined = kFirstButtonResponse + 1;

bool named(const Environment& environment, const char* variable) {
  auto found = environment.find(variable);
  return found != environment.end() && found->second.find_first_not_of(" \t") != std::string::npos;
}

GtkMessageType messageType(AlertStyle style) {
  switch (style) {
    case AlertStyle::critical:
      return GTK_MESSAGE_ERROR;
    case AlertStyle::warning:
      return GTK_MESSAGE_WARNING;
    case AlertStyle::informational:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Signals do not wake the dialog's loop by themselves, so it looks at the
// note a few times a second.
gboolean closeWhenInterrupted(gpointer dialog) {
  if (interruptionRequested()) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  return G_SOURCE_CONTINUE;
}

// Paths in a message (the log, the backup) are for copying.
void makeTextSelectable(GtkWidget* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (GTK_IS_LABEL(child->data)) gtk_label_set_selectable(GTK_LABEL(child->data), TRUE);
  }
  g_list_free(children);
}

// The editable drop-down: the choices to pick from, any text accepted.
GtkWidget* addField(GtkWidget* dialog, const Alert& alert) {
  GtkWidget* combo = gtk_combo_box_text_new_with_entry();
  for (const std::string& choice : alert.choices) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), visibleForm(choice).c_str());
  }
  GtkWidget* entry = gtk_bin_get_child(GTK_BIN(combo));
  gtk_entry_set_text(GTK_ENTRY(entry), visibleForm(*alert.fieldText).c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_size_request(combo, 360, -1);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  gtk_box_pack_start(GTK_BOX(area), combo, FALSE, FALSE, 0);
  return entry;
}

// Lets GTK take the closed window off the screen now, not whenever the
// next dialog runs: the install works for a while in between.
void finishPendingDrawing() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_flush(gdk_display_get_default());
}

}  // namespace

bool openDesktopDisplay(const Environment& environment) {
  if (!named(environment, "DISPLAY") && !named(environment, "WAYLAND_DISPLAY")) return false;
  silenceLibraryMessages();
  g_set_prgname("vesk-installer");
  return gtk_init_check(nullptr, nullptr);
}

AlertAnswer presentAlertWithGtk(const Alert& alert) {
  AlertAnswer answer{kDeclined, alert.fieldText.value_or("")};
  // Someone already asked the installer to stop: asking now would ignore
  // that, and nobody may be left to answer.
  if (interruptionRequested()) return answer;

  // The text goes in as plain text, never as markup: ids and paths may
  // hold "<" or "&".
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, messageType(alert.style),
                                             GTK_BUTTONS_NONE, "%s", alert.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), alert.title.c_str());
  if (!alert.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             alert.message.c_str());
  }
  std::vector<std::string> buttons = alert.buttons;
  if (buttons.empty()) buttons.push_back("好");
  for (size_t index = 0; index < buttons.size(); ++index) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[index].c_str(), static_cast<int>(index));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  GtkWidget* defaultButton = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0);
  // Where there is a choice, the button Enter presses looks like it.
  if (buttons.size() > 1) {
    gtk_style_context_add_class(gtk_widget_get_style_context(defaultButton), "suggested-action");
  }
  makeTextSelectable(dialog);
  GtkWidget* entry = alert.fieldText ? addField(dialog, alert) : nullptr;

  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show_all(dialog);
  // Never a label first: a focused selectable label shows its text selected.
  gtk_widget_grab_focus(entry != nullptr ? entry : defaultButton);
  gtk_window_present(GTK_WINDOW(dialog));

  guint watch = g_timeout_add(100, closeWhenInterrupted, dialog);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  g_source_remove(watch);

  if (entry != nullptr)
    answer.fieldText = fieldTextShownAs(alert, gtk_entry_get_text(GTK_ENTRY(entry)));
  // A signal during the dialog wins over a click in the same moment.
  if (!interruptionRequested() && response >= 0 && response < static_cast<int>(buttons.size())) {
    answer.response = kFirstButtonResponse + response;
  }
  gtk_widget_destroy(dialog);
  finishPendingDrawing();
  return answer;
}

}  // namespace vesk::platform
