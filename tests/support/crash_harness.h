#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/installer_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {

// What a crash test compares: a tree as treeContent gives it.
using Tree = std::map<std::string, std::string>;
// Variables added to a program's environment for one run.
using ExtraEnvironment = std::map<std::string, std::string>;

// One disk-changing call of a whole run, as the crash preload library
// traced it: its number, the call ("rmdir" for a folder's removal) and the
// name it was given (the entry's path as the program passed it, or what
// the descriptor it wrote through stands for).
struct TracedCall {
  long number = 0;
  std::string call;
  std::string name;
};

// Runs one of the bundle's programs on `home` with `extra` in its
// environment, as the crash test means to run it each time.
using HomeRun =
    std::function<ProcessResult(const std::filesystem::path& home, const ExtraEnvironment& extra)>;

// The crash-injection harness shared by the installer's and the restore's
// crash tests: a template home the test fills once, a fresh copy of it for
// every run, and the program run under the crash preload library, killed
// (or sent a signal) just before one of its disk-changing calls, at points
// spread evenly over a whole run's calls.
class CrashHarness {
 public:
  explicit CrashHarness(HomeRun run) : run_(std::move(run)) {}

  // The home every run starts from; the test fills it before the first run.
  std::filesystem::path templateHome() const { return template_ / "home"; }

  // A fresh copy of the template home (links copied as links) named `name`
  // in the harness's work directory, replacing an earlier one.
  std::filesystem::path scratch(const std::string& name);

  ProcessResult run(const std::filesystem::path& home, const ExtraEnvironment& extra = {}) const {
    return run_(home, extra);
  }

  // How many disk-changing calls a whole run from the template makes;
  // fails the test when that run fails. The run's calls are kept, in
  // order, for tracedCalls().
  long countCalls();

  // The calls of the run countCalls() counted.
  const std::vector<TracedCall>& tracedCalls() const { return traced_; }

  // Runs the program from a fresh copy of the template, killed just before
  // each of up to `wanted` spread points of `calls`, and calls `check` with
  // "crash at <point>" and the home for each run that was killed (one that
  // ended before reaching its point is passed over). Returns how many were
  // killed.
  long killAtSpreadPoints(long calls, long wanted,
                          const std::function<void(const std::string& where,
                                                   const std::filesystem::path& home)>& check);

  // The same, at each of `points`.
  long killAtPoints(const std::set<long>& points,
                    const std::function<void(const std::string& where,
                                             const std::filesystem::path& home)>& check);

  // Runs the program from a fresh copy of the template with SIGINT, SIGTERM
  // and SIGHUP in turn sent just before each of up to `wanted` spread points
  // of `calls`, and calls `check` with "signal <name> at <point>", the
  // signal's name, what the run left and its home. Returns how many runs.
  long signalAtSpreadPoints(
      long calls, long wanted,
      const std::function<void(const std::string& where, const std::string& signal,
                               const ProcessResult& result, const std::filesystem::path& home)>&
          check);

 private:
  HomeRun run_;
  std::vector<TracedCall> traced_;
  TempDir template_;
  TempDir work_;
};

// Up to `wanted` points spread evenly over 1..calls, the first and the last
// included; every point when there are no more than `wanted`.
std::set<long> spreadPoints(long calls, long wanted);

// The points just after each call of `calls` that removed a folder from its
// own name (not a temporary one): the moments a name could stand empty
// until something else takes its place.
std::set<long> pointsAfterFolderRemovals(const std::vector<TracedCall>& calls);

// Whether `path` is an item the installer or the restore keeps under a
// temporary name until it is whole.
bool isTemporary(const std::string& path);

// Adds "<what> differs: <path>" for every entry of `after` that `expected`
// holds otherwise or not at all, and "<what> missing: <path>" for every
// entry of `expected` that `after` lacks.
void addDifferences(const Tree& after, const Tree& expected, const std::string& what,
                    std::vector<std::string>& broken);

// Fails the test once for each of the first 30 of `broken`.
void failWith(const std::vector<std::string>& broken);

}  // namespace vesk::testing
