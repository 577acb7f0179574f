#pragma once

#include <memory>

#include "platform/progress.h"

namespace vesk::platform {

// Progress as a small GTK window on the display openDesktopDisplay opened:
// the step as its title and in bold, a bar with the percentage (cut off,
// never rounded up; pulsing for a step without a fraction) and the detail
// below it. There is no event loop behind it: each show() hands GTK the
// events waiting then, so the window is drawn and answers the window
// manager between two pieces of work. The first show() waits a short
// while for the window to be drawn once.
//
// The window cannot be closed from the screen: a request to close it is
// ignored, as a run stopped half-way would leave the account without the
// package's agents and skills. Not copyable: it owns the window.
class GtkProgressWindow {
 public:
  GtkProgressWindow();
  ~GtkProgressWindow();
  GtkProgressWindow(const GtkProgressWindow&) = delete;
  GtkProgressWindow& operator=(const GtkProgressWindow&) = delete;

  void show(const ProgressView& view);

  // Takes the window off the screen now. A later show() opens a new one.
  void close();

  struct Widgets;  // what GTK made, private to the .cc

 private:
  std::unique_ptr<Widgets> widgets_;
};

}  // namespace vesk::platform
