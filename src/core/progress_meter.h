#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/process_values.h"
#include "core/progress_text.h"
#include "platform/progress.h"

namespace vesk::core {

// The least time between two views shown for work that advances: a person
// sees the counts move several times a second.
inline constexpr std::chrono::milliseconds kProgressInterval{100};
// The most: a display that draws slowly still moves once a second.
inline constexpr std::chrono::milliseconds kLongestProgressInterval{1000};
// How many times its own drawing time a view waits before the next one at
// least, so that drawing takes at most about half a percent of the run.
inline constexpr int kProgressIntervalPerDrawingTime = 200;

// Keeps the state of one run's progress and shows it through a presenter:
// a new step or a step's totals at once; advancing work no sooner than
// kProgressInterval, or kProgressIntervalPerDrawingTime times as long as
// the last view took to show, after the previous view (but never waiting
// longer than kLongestProgressInterval); and a view only when it differs
// from the one shown. Without a presenter it shows nothing and costs next
// to nothing. Whatever it shows is taken away when it goes. Touches
// nothing on disk.
class ProgressMeter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Shows through `values.presentProgress`, never in a headless run.
  explicit ProgressMeter(const ProcessValues& values);
  ProgressMeter(ProgressPresenter presenter, Clock clock);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // Whether anyone sees the progress: work done only to measure a step is
  // skipped otherwise.
  bool watched() const { return static_cast<bool>(presenter_); }

  // Starts `step`, not measured, with nothing done yet.
  void begin(ProgressStep step);
  // Starts `step` with its totals known: one view instead of two.
  void begin(ProgressStep step, std::int64_t files, std::uint64_t bytes);
  // Gives the current step its totals.
  void measure(std::int64_t files, std::uint64_t bytes);
  // Adds work done in the current step.
  void advance(std::int64_t files, std::uint64_t bytes);
  // advance() as a callback for work below the run; empty when not watched,
  // so that work skips even the call.
  platform::Advance advancer();
  // Takes the display away now; a later begin() shows it again.
  void close();

 private:
  void show();

  ProgressPresenter presenter_;
  Clock clock_;
  ProgressState state_;
  bool shown_ = false;
  platform::ProgressView lastView_;
  std::chrono::steady_clock::time_point lastShown_{};
  std::chrono::steady_clock::duration interval_ = kProgressInterval;
};

// A presenter for `display` (a terminal line, a window: anything with
// show(view) and close()): each view shown on it, and no view closes it.
// The presenter shares the display, which lives as long as any copy of it.
template <typename Display>
ProgressPresenter presenterFor(std::shared_ptr<Display> display) {
  return [display](const std::optional<platform::ProgressView>& view) {
    if (view) {
      display->show(*view);
    } else {
      display->close();
    }
  };
}

}  // namespace vesk::core
