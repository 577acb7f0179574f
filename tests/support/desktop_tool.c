/* What tests that drive real windows need from the desktop, as a small
 * program of its own so that GTK never runs inside the test process:
 *   desktop_tool screenshot FILE.png   saves the screen of $DISPLAY
 *   desktop_tool launch ENTRY.desktop  starts a desktop entry as file
 *                                      managers do on a double-click
 *   desktop_tool close WINDOW          asks window WINDOW (its X id) to
 *                                      close, as a window manager does
 *                                      when its close button is clicked */
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <stdlib.h>
#include <string.h>

static int screenshot(const char* png) {
  if (!gdk_init_check(NULL, NULL)) return 2;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (shot == NULL || !gdk_pixbuf_save(shot, png, "png", NULL, NULL)) return 1;
  g_object_unref(shot);
  return 0;
}

static int launch(const char* entry) {
  /* Loaded by its file name, the entry knows where it is (%k). */
  GDesktopAppInfo* application = g_desktop_app_info_new_from_filename(entry);
  if (application == NULL) return 1;
  gboolean started = g_app_info_launch(G_APP_INFO(application), NULL, NULL, NULL);
  g_object_unref(application);
  return started ? 0 : 1;
}

/* The request a window manager sends: a WM_PROTOCOLS client message
 * holding WM_DELETE_WINDOW. The window's owner decides what happens. */
static int close_window(const char* id) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 2;
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window)strtoul(id, NULL, 10);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent != 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "screenshot") == 0) return screenshot(argv[2]);
  if (argc == 3 && strcmp(argv[1], "launch") == 0) return launch(argv[2]);
  if (argc == 3 && strcmp(argv[1], "close") == 0) return close_window(argv[2]);
  return 2;
}
