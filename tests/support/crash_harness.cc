/*
 * Runs a program under the crash preload library, each time from a fresh copy of the template
 * home, through the run_ callable. countCalls comes first: one uninterrupted run writes the call
 * count and a per-call trace. spreadPoints or pointsAfterFolderRemovals turn those into points,
 * and killAtPoints and signalAtSpreadPoints run the program at each point and hand its home to a
 * check callback. addDifferences and failWith gather and report what a check finds.
 */
#include "support/crash_harness.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "test_locations.h"

namespace vesk::testing {

namespace fs = std::filesystem;

namespace {

// The crash preload library in the program, counting its disk-changing
// calls.
ExtraEnvironment preloaded() {
  return {{"LD_PRELOAD", VESK_CRASH_PRELOAD},
          // The preload library comes before the sanitizer runtime.
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
}

// The same, told to act just before the `point`-th call.
ExtraEnvironment preloadedAt(long point) {
  ExtraEnvironment extra = preloaded();
  extra["VESK_CRASH_AT"] = std::to_string(point);
  return extra;
}

}  // namespace

fs::path CrashHarness::scratch(const std::string& name) {
  fs::path home = work_ / name;
  // Removing first makes the copy fresh, since fs::copy into an existing directory would merge
  // with what an earlier run left there.
  fs::remove_all(home);
  fs::copy(templateHome(), home, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return home;
}

long CrashHarness::countCalls() {
  fs::path countFile = work_ / "count.txt";
  fs::path traceFile = work_ / "trace.txt";
  ExtraEnvironment counting = preloaded();
  counting["VESK_CRASH_COUNT_FILE"] = countFile.string();
  counting["VESK_CRASH_TRACE_FILE"] = traceFile.string();
  // The counting run works on a copy of its own, so the template stays as every later run needs
  // it.
  ProcessResult counted = run(scratch("count"), counting);
  EXPECT_EQ(counted.exitStatus, 0) << counted.standardError;
  traced_.clear();
  std::istringstream lines(readFile(traceFile));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    TracedCall call;
    fields >> call.number >> call.call;
    // The name is the rest of the line after the call, so a path with spaces stays whole: "12
    // rmdir a b" gives number 12, call rmdir, name "a b".
    std::getline(fields >> std::ws, call.name);
    traced_.push_back(call);
  }
  // The leading "0" turns an empty count file into 0 instead of an exception, and stol stops at
  // the first non-digit, so a trailing newline is ignored.
  return std::stol("0" + readFile(countFile));
}

long CrashHarness::killAtSpreadPoints(
    long calls, long wanted,
    const std::function<void(const std::string& where, const fs::path& home)>& check) {
  return killAtPoints(spreadPoints(calls, wanted), check);
}

long CrashHarness::killAtPoints(
    const std::set<long>& points,
    const std::function<void(const std::string& where, const fs::path& home)>& check) {
  long killed = 0;
  for (long point : points) {
    fs::path home = scratch("crash");
    // exitStatus is -1 only when the process did not exit normally, so only runs the preload
    // library actually killed are counted and checked.
    ProcessResult crashed = run(home, preloadedAt(point));
    if (crashed.exitStatus != -1) continue;  // the run ended before reaching this point
    ++killed;
    check("crash at " + std::to_string(point), home);
  }
  return killed;
}

long CrashHarness::signalAtSpreadPoints(
    long calls, long wanted,
    const std::function<void(const std::string& where, const std::string& signal,
                             const ProcessResult& result, const fs::path& home)>& check) {
  const std::pair<int, std::string> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  long runs = 0;
  for (long point : spreadPoints(calls, wanted)) {
    // The signals rotate by run: the first point gets SIGINT, the second SIGTERM, the third
    // SIGHUP, the fourth SIGINT again; every run reaches check whatever its exit.
    const auto& [number, name] = signals[runs++ % 3];
    fs::path home = scratch("signal");
    ExtraEnvironment extra = preloadedAt(point);
    extra["VESK_CRASH_SIGNAL"] = std::to_string(number);
    ProcessResult result = run(home, extra);
    check("signal " + name + " at " + std::to_string(point), name, result, home);
  }
  return runs;
}

std::set<long> spreadPoints(long calls, long wanted) {
  std::set<long> points;
  if (calls <= wanted) {
    for (long point = 1; point <= calls; ++point) points.insert(point);
    return points;
  }
  for (long index = 0; index < wanted; ++index) {
    // With 100 calls and 5 wanted, 1 + index * 99 / 4 gives 1, 25, 50, 75 and 100; the max keeps a
    // wanted of 1 from dividing by zero and yields just point 1.
    points.insert(1 + index * (calls - 1) / std::max<long>(wanted - 1, 1));
  }
  return points;
}

std::set<long> pointsAfterFolderRemovals(const std::vector<TracedCall>& calls) {
  std::set<long> points;
  for (const TracedCall& call : calls) {
    // Point number + 1 stops the run just before the call after the removal, while the folder is
    // already gone.
    if (call.call == "rmdir" && !isTemporary(call.name)) points.insert(call.number + 1);
  }
  return points;
}

bool isTemporary(const std::string& path) { return path.find(".vesk-tmp-") != std::string::npos; }

void addDifferences(const Tree& after, const Tree& expected, const std::string& what,
                    std::vector<std::string>& broken) {
  for (const auto& [path, content] : after) {
    auto found = expected.find(path);
    if (found == expected.end() || found->second != content) {
      broken.push_back(what + " differs: " + path);
    }
  }
  for (const auto& [path, content] : expected) {
    if (!after.contains(path)) broken.push_back(what + " missing: " + path);
  }
}

void failWith(const std::vector<std::string>& broken) {
  // At most 30 failures are added so a run that broke everything stays readable; the rest are
  // dropped without note.
  for (size_t index = 0; index < std::min<size_t>(broken.size(), 30); ++index) {
    ADD_FAILURE() << broken[index];
  }
}

}  // namespace vesk::testing
