#include "platform/gtk_progress.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "platform/gtk_alert.h"

namespace vesk::platform {

struct GtkProgressWindow::Widgets {
  GtkWidget* window = nullptr;
  GtkWidget* step = nullptr;
  GtkWidget* bar = nullptr;
  GtkWidget* detail = nullptr;
  bool drawn = false;
};

namespace {

// Long enough for a display to map and paint a small window, short enough
// that a display which never does costs the run next to nothing.
constexpr std::chrono::milliseconds kFirstDrawWait{500};

gboolean noteDrawn(GtkWidget*, cairo_t*, gpointer drawn) {
  *static_cast<bool*>(drawn) = true;
  return FALSE;
}

GtkWidget* leftAlignedLabel() {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  return label;
}

void makeBold(GtkWidget* label) {
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
}

void build(GtkProgressWindow::Widgets& widgets) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(window), 18);
  // Handled, so GTK does not destroy the window: closing it stops nothing.
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_size_request(box, 420, -1);
  widgets.step = leftAlignedLabel();
  makeBold(widgets.step);
  widgets.bar = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(widgets.bar), TRUE);
  widgets.detail = leftAlignedLabel();
  gtk_box_pack_start(GTK_BOX(box), widgets.step, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), widgets.bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), widgets.detail, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect_after(window, "draw", G_CALLBACK(noteDrawn), &widgets.drawn);
  widgets.window = window;
}

// Sets `text` unless the label shows it already: each new text costs a
// new layout of the window.
void setText(GtkWidget* label, const std::string& text) {
  if (text != gtk_label_get_text(GTK_LABEL(label))) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  }
}

void update(const GtkProgressWindow::Widgets& widgets, const ProgressView& view) {
  // Plain text throughout, never markup.
  if (view.step != gtk_label_get_text(GTK_LABEL(widgets.step))) {
    gtk_window_set_title(GTK_WINDOW(widgets.window), view.step.c_str());
    gtk_label_set_text(GTK_LABEL(widgets.step), view.step.c_str());
  }
  setText(widgets.detail, view.detail);
  GtkProgressBar* bar = GTK_PROGRESS_BAR(widgets.bar);
  if (view.fraction) {
    double fraction = std::clamp(*view.fraction, 0.0, 1.0);
    gtk_progress_bar_set_fraction(bar, fraction);
    // GTK's own text rounds: 99.6 % would read as done.
    std::string percent = std::to_string(static_cast<int>(std::floor(fraction * 100))) + "%";
    gtk_progress_bar_set_text(bar, percent.c_str());
  } else {
    gtk_progress_bar_pulse(bar);
    gtk_progress_bar_set_text(bar, "");
  }
}

// Hands GTK what is waiting now: redrawing, the window manager's
// messages. Returns at once when nothing is.
void handlePendingEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_flush(gdk_display_get_default());
}

// A window that appears blank while the run works on looks as stuck as no
// window at all.
void waitUntilDrawn(const GtkProgressWindow::Widgets& widgets) {
  auto deadline = std::chrono::steady_clock::now() + kFirstDrawWait;
  while (!widgets.drawn && std::chrono::steady_clock::now() < deadline) {
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
    } else {
      g_usleep(2000);
    }
  }
}

}  // namespace

GtkProgressWindow::GtkProgressWindow() : widgets_(std::make_unique<Widgets>()) {}

GtkProgressWindow::~GtkProgressWindow() { close(); }

namespace {

struct Showing {
  GtkProgressWindow::Widgets* widgets;
  const ProgressView* view;
};

void showView(void* data) {
  Showing& showing = *static_cast<Showing*>(data);
  GtkProgressWindow::Widgets& widgets = *showing.widgets;
  bool opening = widgets.window == nullptr;
  if (opening) build(widgets);
  // A new step is on the screen before its work starts: the work may block
  // for a while (the wait for Korvo Vuvo to close) with the old one showing.
  bool newStep = opening || showing.view->step != gtk_label_get_text(GTK_LABEL(widgets.step));
  update(widgets, *showing.view);
  if (opening) gtk_widget_show_all(widgets.window);
  if (newStep) {
    widgets.drawn = false;
    waitUntilDrawn(widgets);
  }
  handlePendingEvents();
}

void closeWindow(void* data) {
  GtkProgressWindow::Widgets& widgets = *static_cast<GtkProgressWindow::Widgets*>(data);
  GtkWidget* window = widgets.window;
  widgets = GtkProgressWindow::Widgets{};
  gtk_widget_destroy(window);
  handlePendingEvents();
}

}  // namespace

void GtkProgressWindow::show(const ProgressView& view) {
  // A display that went away shows nothing more; the work goes on.
  Showing showing{widgets_.get(), &view};
  onLiveDisplay(showView, &showing);
}

void GtkProgressWindow::close() {
  if (widgets_->window == nullptr) return;
  if (!onLiveDisplay(closeWindow, widgets_.get())) *widgets_ = Widgets{};
}

}  // namespace vesk::platform
