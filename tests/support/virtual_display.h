#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {

// Why tests that drive real windows cannot run here (Xvfb or xdotool is not
// installed), or empty when they can.
std::string virtualDisplayUnavailable();

// Where tests keep what helps to understand a failure (screenshots):
// "test-artifacts" in the build tree, created on demand.
std::filesystem::path testArtifactsDirectory();

// Runs our small desktop tool (tests/support/desktop_tool.c) with
// `arguments` and exactly `environment`; whether it succeeded.
bool runDesktopTool(const std::vector<std::string>& arguments,
                    std::map<std::string, std::string> environment);

// An X server of its own for one test: Xvfb on a display number it picks
// itself among the free ones, stopped (its lock and socket removed) when the
// object goes. Windows on it are driven with xdotool, as a person would
// with keyboard and mouse.
class VirtualDisplay {
 public:
  // Throws std::runtime_error when the server does not come up.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The value for DISPLAY, e.g. ":7".
  const std::string& name() const { return name_; }

  // Runs xdotool with `arguments` against this display: its output without
  // the final line feed, or none when it fails.
  std::optional<std::string> xdotool(const std::vector<std::string>& arguments) const;

  // Waits up to `timeout` for a mapped window titled exactly `title`; its id.
  std::optional<std::string> waitForWindow(std::string_view title,
                                           std::chrono::milliseconds timeout) const;

  // Gives `window` the keyboard focus, then presses each key (xdotool key
  // names, e.g. "Return", "Escape", "Tab") in turn.
  bool pressKeys(const std::string& window, const std::vector<std::string>& keys) const;

  // Gives `window` the keyboard focus and types `text`.
  bool typeText(const std::string& window, const std::string& text) const;

  // Clicks the left button at (`x`, `y`) inside `window`, measured from its
  // top-left corner as fractions of its width and height.
  bool clickAt(const std::string& window, double x, double y) const;

  // Asks `window` to close, as a window manager does when its close button
  // is clicked; whether the request was sent.
  bool requestClose(const std::string& window) const;

  // The window's size in pixels, as xdotool reports its geometry.
  std::optional<std::pair<int, int>> windowSize(const std::string& window) const;

  // Saves what the screen shows now as a PNG file; false when it could not.
  bool saveScreenshot(const std::filesystem::path& png) const;

 private:
  void stop();

  pid_t server_ = -1;
  std::string name_;
};

}  // namespace vesk::testing
