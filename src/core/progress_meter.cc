#include "core/progress_meter.h"

#include <algorithm>

namespace vesk::core {

ProgressMeter::ProgressMeter(const ProcessValues& values)
    : ProgressMeter(values.headlessMode ? ProgressPresenter() : values.presentProgress,
                    [] { return std::chrono::steady_clock::now(); }) {}

ProgressMeter::ProgressMeter(ProgressPresenter presenter, Clock clock)
    : presenter_(std::move(presenter)), clock_(std::move(clock)) {}

ProgressMeter::~ProgressMeter() {
  try {
    close();
  } catch (...) {
    // A display only shows; nothing it does may end the run.
  }
}

void ProgressMeter::begin(ProgressStep step) {
  state_ = ProgressState{.step = step};
  show();
}

void ProgressMeter::begin(ProgressStep step, std::int64_t files, std::uint64_t bytes) {
  state_ = ProgressState{.step = step};
  measure(files, bytes);
}

void ProgressMeter::measure(std::int64_t files, std::uint64_t bytes) {
  state_.measured = true;
  state_.filesTotal = files;
  state_.bytesTotal = bytes;
  show();
}

void ProgressMeter::advance(std::int64_t files, std::uint64_t bytes) {
  if (!presenter_) return;
  state_.filesDone += files;
  state_.bytesDone += bytes;
  // The end of a measured step is always shown: a step left at 87 % looks
  // as if it had stopped short. Otherwise one clock read per call: work
  // calls this per file and per chunk.
  bool complete = state_.measured && state_.filesDone >= state_.filesTotal &&
                  state_.bytesDone >= state_.bytesTotal;
  if (complete || clock_() - lastShown_ >= interval_) show();
}

platform::Advance ProgressMeter::advancer() {
  if (!presenter_) return {};
  return [this](std::int64_t files, std::uint64_t bytes) { advance(files, bytes); };
}

void ProgressMeter::close() {
  if (!presenter_ || !shown_) return;
  shown_ = false;
  presenter_(std::nullopt);
}

void ProgressMeter::show() {
  if (!presenter_) return;
  std::chrono::steady_clock::time_point start = clock_();
  lastShown_ = start;
  platform::ProgressView view = progressView(state_);
  // The same view again (a step measured as empty, say) costs no drawing.
  if (shown_ && view == lastView_) return;
  presenter_(view);
  lastView_ = std::move(view);
  shown_ = true;
  // A display that draws slowly (a remote one, a busy machine) is shown
  // less often, so that it never slows the install down noticeably.
  lastShown_ = clock_();
  interval_ = std::clamp<std::chrono::steady_clock::duration>(
      (lastShown_ - start) * kProgressIntervalPerDrawingTime, kProgressInterval,
      kLongestProgressInterval);
}

}  // namespace vesk::core
