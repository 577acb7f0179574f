/* Saves the whole screen of $DISPLAY as a PNG file: the one argument. Tests
 * keep such a picture when a test that drives real windows fails. */
#include <gdk/gdk.h>

int main(int argc, char** argv) {
  if (argc != 2 || !gdk_init_check(NULL, NULL)) return 2;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (shot == NULL || !gdk_pixbuf_save(shot, argv[1], "png", NULL, NULL)) return 1;
  g_object_unref(shot);
  return 0;
}
