#include "platform/gtk_alert.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <setjmp.h>
#include <signal.h>

#include <algorithm>
#include <atomic>

#include "platform/interruption.h"
#include "platform/library_messages.h"

namespace vesk::platform {
namespace {

constexpr int kDeclined = kFirstButtonResponse + 1;

// Set from Xlib's error path, read by the dialogs and the progress window.
std::atomic<bool> displayLost{false};
// Where the work on the display in progress (onLiveDisplay) resumes when
// the display is lost under it; null outside such work.
sigjmp_buf* lossLanding = nullptr;

// GDK's own handler ends the process with status 1, leaving no record, and
// Xlib ends it when the handler returns. Ours leaves the work on the
// display (nothing of it is worth finishing: nobody sees it) and the run
// goes on without it. Outside such work it returns; the exit handler then
// keeps the process alive with the connection marked dead, and nothing
// calls GTK again.
int noteLostDisplay(Display*) {
  displayLost = true;
  if (lossLanding != nullptr) siglongjmp(*lossLanding, 1);
  return 0;
}

void keepRunning(Display*, void*) {}

void surviveLostDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  XSetIOErrorHandler(noteLostDisplay);
  XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), keepRunning, nullptr);
  // A write to the dead server's socket must fail, not kill the run.
  ::signal(SIGPIPE, SIG_IGN);
}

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
  if (interruptionRequested() || displayLost) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  }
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

// A long list of accounts would make the window taller than the screen,
// its buttons out of reach: past a few lines the message scrolls.
constexpr long kLinesBeforeScrolling = 12;
constexpr int kScrolledMessageHeight = 260;

void scrollLongMessage(GtkWidget* dialog, const std::string& message) {
  if (std::count(message.begin(), message.end(), '\n') < kLinesBeforeScrolling) return;
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  // The title's label comes first, the message's second.
  GtkWidget* label =
      children != nullptr && children->next != nullptr ? GTK_WIDGET(children->next->data) : nullptr;
  g_list_free(children);
  if (label == nullptr || !GTK_IS_LABEL(label)) return;
  g_object_ref(label);
  gtk_container_remove(GTK_CONTAINER(area), label);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                             kScrolledMessageHeight);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_container_add(GTK_CONTAINER(scrolled), label);
  g_object_unref(label);
  gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(area), scrolled, 1);
}

// A choice picked from the list (with the mouse, the list's button keeps
// the focus, and Enter would open the list again): the text field takes
// the focus back, so Enter continues.
void focusFieldOnPick(GtkComboBox* combo, gpointer entry) {
  if (gtk_combo_box_get_active(combo) >= 0) gtk_widget_grab_focus(GTK_WIDGET(entry));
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
  g_signal_connect(combo, "changed", G_CALLBACK(focusFieldOnPick), entry);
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
  if (!gtk_init_check(nullptr, nullptr)) return false;
  surviveLostDisplay();
  return true;
}

bool desktopDisplayLost() { return displayLost; }

bool onLiveDisplay(void (*work)(void*), void* data) {
  if (displayLost) return false;
  sigjmp_buf landing;
  if (sigsetjmp(landing, 1) != 0) {
    lossLanding = nullptr;
    return false;
  }
  lossLanding = &landing;
  work(data);
  lossLanding = nullptr;
  return !displayLost;
}

namespace {

// One dialog's life on the display. Everything it allocates lives outside,
// in the run: a lost display leaves it half-way.
struct DialogRun {
  const Alert* alert = nullptr;
  std::vector<std::string> buttons;
  int response = GTK_RESPONSE_DELETE_EVENT;
  bool answered = false;
  std::string fieldText;
};

void runDialog(void* data) {
  DialogRun& run = *static_cast<DialogRun*>(data);
  const Alert& alert = *run.alert;
  // The text goes in as plain text, never as markup: ids and paths may
  // hold "<" or "&".
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, messageType(alert.style),
                                             GTK_BUTTONS_NONE, "%s", alert.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), alert.title.c_str());
  if (!alert.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             alert.message.c_str());
  }
  for (size_t index = 0; index < run.buttons.size(); ++index) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), run.buttons[index].c_str(), static_cast<int>(index));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  GtkWidget* defaultButton = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0);
  // Where there is a choice, the button Enter presses looks like it.
  if (run.buttons.size() > 1) {
    gtk_style_context_add_class(gtk_widget_get_style_context(defaultButton), "suggested-action");
  }
  makeTextSelectable(dialog);
  scrollLongMessage(dialog, alert.message);
  GtkWidget* entry = alert.fieldText ? addField(dialog, alert) : nullptr;

  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show_all(dialog);
  // Never a label first: a focused selectable label shows its text selected.
  gtk_widget_grab_focus(entry != nullptr ? entry : defaultButton);
  gtk_window_present(GTK_WINDOW(dialog));

  guint watch = g_timeout_add(100, closeWhenInterrupted, dialog);
  run.response = gtk_dialog_run(GTK_DIALOG(dialog));
  g_source_remove(watch);
  run.answered = true;

  if (entry != nullptr) run.fieldText = fieldTextShownAs(alert, gtk_entry_get_text(GTK_ENTRY(entry)));
  gtk_widget_destroy(dialog);
  finishPendingDrawing();
}

}  // namespace

std::optional<AlertAnswer> presentAlertWithGtk(const Alert& alert) {
  if (displayLost) return std::nullopt;
  AlertAnswer answer{kDeclined, alert.fieldText.value_or("")};
  // Someone already asked the installer to stop: asking now would ignore
  // that, and nobody may be left to answer.
  if (interruptionRequested()) return answer;

  DialogRun run;
  run.alert = &alert;
  run.buttons = alert.buttons;
  if (run.buttons.empty()) run.buttons.push_back("好");
  run.fieldText = answer.fieldText;
  // Lost while open: nobody answered it, whatever it last showed.
  if (!onLiveDisplay(runDialog, &run) || !run.answered) return std::nullopt;

  answer.fieldText = run.fieldText;
  // A signal during the dialog wins over a click in the same moment.
  if (!interruptionRequested() && run.response >= 0 &&
      run.response < static_cast<int>(run.buttons.size())) {
    answer.response = kFirstButtonResponse + run.response;
  }
  return answer;
}

}  // namespace vesk::platform
