/*
 * Checks how install progress is turned into text and when that text reaches a display. sizeText
 * and progressView are pure functions checked against tables. ProgressMeter is driven through
 * begin, measure, advance and close. A Watcher records each view the meter hands over and owns the
 * clock the meter reads, so tests move time by hand. A nullopt view clears the display and shows
 * as "-" in the recorded details.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/progress_meter.h"
#include "core/progress_text.h"
#include "support/fake_values.h"
#include "support/temp_dir.h"

namespace vesk::core {
namespace {

using namespace std::chrono_literals;
using platform::ProgressView;

// Sizes use decimal units, keep three significant digits and are truncated, never rounded. 1999 is
// 1.999 KB, shown as 1.9 KB. 99,999,999 is shown as 99.9 MB. 1,073,741,824 is 1.07 GB, shown as
// 1.0 GB. The last case is the largest uint64_t.
TEST(ProgressTextTest, SizesAreCutOffNeverRoundedUp) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {1999, "1.9 KB"},
      {35'790'000, "35.7 MB"},
      {99'999'999, "99.9 MB"},
      {356'000'000, "356 MB"},
      {999'999'999, "999 MB"},
      // Exact in decimal, so no floating-point error may turn it into 1.1.
      {1'200'000'000, "1.2 GB"},
      {1'073'741'824, "1.0 GB"},
      {18'446'744'073'709'551'615ull, "18.4 EB"},
  };
  for (const Case& c : cases) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

TEST(ProgressTextTest, MeasuredStepsShowCountsAndAFractionByBytes) {
  struct Case {
    const char* name;
    ProgressState state;
    ProgressView view;
  };
  using enum ProgressStep;
  const Case cases[] = {
      {"not measured", {.step = closingApplication}, {"正在关闭 Korvo Vuvo", "", std::nullopt}},
      {"measured, nothing to do",
       {.step = backingUp, .measured = true},
       {"正在备份", "", std::nullopt}},
      {"halfway by bytes, not by files",
       {installing, true, 1, 500, 1'000'000'000, 2'000'000'000},
       {"正在安装", "1 / 500 个文件，1.0 GB / 2.0 GB", 0.5}},
      {"files without bytes",
       {checkingPackage, true, 3, 4, 0, 0},
       {"正在检查安装包", "3 / 4 个文件", 0.75}},
      {"counts beyond the totals show as the totals",
       {verifying, true, 9, 4, 5000, 1000},
       {"正在校验", "4 / 4 个文件，1.0 KB / 1.0 KB", 1.0}},
  };
  for (const Case& c : cases) EXPECT_EQ(progressView(c.state), c.view) << c.name;
}

// Stands in for a display and for the clock.
struct Watcher {
  // Every view handed to the display, in order.
  std::vector<std::optional<ProgressView>> shown;
  std::chrono::steady_clock::time_point now{};

  // The lambdas capture this, so the Watcher must outlive every meter it returns.
  ProgressMeter meter() {
    return ProgressMeter([this](const std::optional<ProgressView>& view) { shown.push_back(view); },
                         [this] { return now; });
  }
  std::vector<std::string> details() const {
    std::vector<std::string> result;
    for (const auto& view : shown) result.push_back(view ? view->step + " " + view->detail : "-");
    return result;
  }
};

// Trace: at time 0, begin and measure are shown at once, and the five advances are held back. At
// interval minus 1 ms the sixth advance is still held. At exactly the interval the seventh is
// shown as 7 / 10. A new step is shown at once, and close clears the display.
TEST(ProgressMeterTest, StepsAndTotalsShowAtOnceAdvancingWorkAtMostEveryInterval) {
  Watcher watcher;
  {
    ProgressMeter meter = watcher.meter();
    EXPECT_TRUE(meter.watched());
    meter.begin(ProgressStep::installing);
    meter.measure(10, 0);
    for (int file = 0; file < 5; ++file) meter.advance(1, 0);  // no time passes
    watcher.now += kProgressInterval - 1ms;
    meter.advance(1, 0);
    watcher.now += 1ms;
    meter.advance(1, 0);
    meter.begin(ProgressStep::verifying);
    meter.close();
    // Closed already: going away changes nothing more.
  }
  EXPECT_EQ(watcher.details(), (std::vector<std::string>{
                                   "正在安装 ",
                                   "正在安装 0 / 10 个文件",
                                   "正在安装 7 / 10 个文件",
                                   "正在校验 ",
                                   "-",
                               }));
}

// The third advance reaches 3 of 3 and is shown although no time has passed. advance(0, 0) gives
// the same view again, which is dropped. The destructor's clearing view comes last, so the end
// view is second to last.
TEST(ProgressMeterTest, TheEndOfAMeasuredStepIsAlwaysShown) {
  Watcher watcher;
  {
    ProgressMeter meter = watcher.meter();
    meter.begin(ProgressStep::checkingPackage);
    meter.measure(3, 30);
    meter.advance(1, 10);
    meter.advance(1, 10);
    meter.advance(1, 10);  // within the interval, but the last
    meter.advance(0, 0);   // the same view again
  }
  std::vector<std::string> details = watcher.details();
  ASSERT_GE(details.size(), 2u);
  // This is a prefix match, because the detail goes on with the byte counts.
  EXPECT_EQ(details[details.size() - 2].rfind("正在检查安装包 3 / 3 个文件", 0), 0u)
      << details[details.size() - 2];
  EXPECT_EQ(std::count(details.begin(), details.end(), details[details.size() - 2]), 1);
}

// The display callback moves the clock by its drawing time, so the meter sees how long each view
// took and waits longer after slow ones. Each case checks that an advance 1 ms before the expected
// gap is held and one at the gap is shown.
TEST(ProgressMeterTest, ADisplayThatDrawsSlowlyIsShownLessOften) {
  struct Case {
    std::chrono::milliseconds drawing;
    std::chrono::milliseconds interval;  // from the end of one view to the next
  };
  const Case cases[] = {
      {0ms, kProgressInterval},
      {2ms, 2ms * kProgressIntervalPerDrawingTime},
      // However slow, it still moves once a second.
      {50ms, kLongestProgressInterval},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawing.count());
    std::chrono::steady_clock::time_point now{};
    int views = 0;
    ProgressMeter meter(
        [&](const std::optional<ProgressView>& view) {
          // The clearing view at destruction is neither counted nor charged any drawing time.
          if (!view) return;
          ++views;
          now += c.drawing;
        },
        [&] { return now; });
    meter.begin(ProgressStep::installing);
    meter.measure(100, 0);
    ASSERT_EQ(views, 2);
    now += c.interval - 1ms;
    meter.advance(1, 0);
    EXPECT_EQ(views, 2);
    now += 1ms;
    meter.advance(1, 0);
    EXPECT_EQ(views, 3);
  }
}

// measure(0, 0) and the later advance both give the same empty-detail view that begin showed. So
// only the step and the final clearing are recorded.
TEST(ProgressMeterTest, WhatIsShownGoesWithTheMeterAndTheSameViewIsNotShownTwice) {
  Watcher watcher;
  {
    ProgressMeter meter = watcher.meter();
    meter.begin(ProgressStep::backingUp);
    meter.measure(0, 0);  // nothing to back up: the view stays as it is
    watcher.now += kProgressInterval;
    meter.advance(0, 0);
  }
  EXPECT_EQ(watcher.details(), (std::vector<std::string>{"正在备份 ", "-"}));
}

TEST(ProgressMeterTest, HeadlessOrWithoutADisplayNothingIsShownOrCalled) {
  testing::TempDir home;
  int presented = 0;
  // One pass sets the headless variable and a counting presentProgress, the other sets neither. In
  // both, the meter must stay unwatched and presentProgress must never be called.
  for (bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "no display");
    platform::Environment environment;
    if (headless) environment["VESK_INSTALLER_HEADLESS"] = "1";
    ProcessValues values = testing::fakeValues(home.path(), environment);
    if (headless) values.presentProgress = [&](const auto&) { ++presented; };
    ProgressMeter meter(values);
    EXPECT_FALSE(meter.watched());
    // Work below the run skips even the call.
    EXPECT_FALSE(meter.advancer());
    meter.begin(ProgressStep::installing);
    meter.measure(1, 1);
    meter.advance(1, 1);
  }
  EXPECT_EQ(presented, 0);
}

}  // namespace
}  // namespace vesk::core
