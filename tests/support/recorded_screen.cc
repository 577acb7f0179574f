/*
 * Records what the progress and alert presenters would show. Both returned callbacks capture this
 * object by pointer, so it must outlive them, and they share progressOn to know whether the
 * display is up.
 */
#include "support/recorded_screen.h"

#include <gtest/gtest.h>

namespace vesk::testing {

core::ProgressPresenter RecordedScreen::progress() {
  return [this](const std::optional<platform::ProgressView>& view) {
    if (view) {
      // A step gets one event when it starts. Further views of it only add detail.
      if (views.empty() || views.back().step != view->step) events.push_back(view->step);
      views.push_back(*view);
      progressOn = true;
    } else if (progressOn) {
      events.push_back("(gone)");
      progressOn = false;
    }
  };
}

core::AlertPresenter RecordedScreen::alerts() {
  return [this](const platform::Alert& alert) {
    EXPECT_FALSE(progressOn) << "progress shown beside the dialog " << alert.title;
    events.push_back("dialog " + alert.title);
    // Answers with the first button and the field's text, or empty text when the alert has no
    // field.
    return platform::AlertAnswer{platform::kFirstButtonResponse, alert.fieldText.value_or("")};
  };
}

std::vector<std::string> RecordedScreen::details(const std::string& step) const {
  std::vector<std::string> shown;
  for (const platform::ProgressView& view : views) {
    if (view.step == step) shown.push_back(view.detail);
  }
  return shown;
}

}  // namespace vesk::testing
