#pragma once

#include <string>
#include <vector>

#include "core/process_values.h"
#include "platform/progress.h"

namespace vesk::testing {

// The screen as a person sees it during an in-process run: a progress
// display that is on or off, and dialogs, in the order they appear.
// `events` holds each new step's words, "(gone)" when the display is taken
// away, and "dialog <title>" for each alert, which is answered with its
// first button; an alert shown beside the progress fails the test.
struct RecordedScreen {
  std::vector<std::string> events;
  std::vector<platform::ProgressView> views;
  bool progressOn = false;

  core::ProgressPresenter progress();
  core::AlertPresenter alerts();

  // The details shown during `step`, in order.
  std::vector<std::string> details(const std::string& step) const;
};

}  // namespace vesk::testing
