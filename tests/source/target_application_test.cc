/*
 * Tests quitting and reopening the target application through a fake control whose four callbacks
 * record each call as text, in order. The terminate call lists the instances, asks each one to
 * quit, sleeps once for 2000 ms and lists again. It returns a record of whether the application
 * was running, was asked to quit and is now gone. The reopen call lists the instances and launches
 * only when none is running.
 */
#include "source/target_application.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::source {
namespace {

// Records every call as text, in order.
struct FakeApplication {
  std::vector<int> instances;
  std::vector<std::string> calls;

  // Each callback captures this, so the returned control must not outlive the fake.
  platform::TargetApplicationControl control() {
    platform::TargetApplicationControl control;
    control.runningInstances = [this] {
      calls.push_back("list");
      return instances;
    };
    control.requestQuit = [this](int pid) { calls.push_back("quit " + std::to_string(pid)); };
    control.sleep = [this](std::chrono::milliseconds duration) {
      calls.push_back("sleep " + std::to_string(duration.count()));
    };
    control.launch = [this] { calls.push_back("launch"); };
    return control;
  }
};

TEST(TerminateKorvoIfRunning, AsksEachInstanceThenWaitsOnce) {
  struct Case {
    const char* name;
    std::vector<int> instances;
    std::vector<std::string> calls;
  } cases[] = {
      {"none running", {}, {"list"}},
      {"one running", {42}, {"list", "quit 42", "sleep 2000", "list"}},
      {"two running", {7, 3}, {"list", "quit 7", "quit 3", "sleep 2000", "list"}},
  };
  for (const Case& c : cases) {
    // Aggregate initialisation: the scripted instances, and an empty call log.
    FakeApplication fake{c.instances, {}};
    terminateKorvoIfRunning(fake.control());
    EXPECT_EQ(fake.calls, c.calls) << c.name;
  }
}

TEST(TerminateKorvoIfRunning, TellsWhetherItWasRunningAndQuit) {
  struct Case {
    const char* name;
    std::vector<int> before;
    std::vector<int> after;
    bool wasRunning;
    bool quit;
  } cases[] = {
      {"not running", {}, {}, false, false},
      {"quit", {42}, {}, true, true},
      {"would not close", {42}, {42}, true, false},
      {"one of two would not close", {7, 3}, {3}, true, false},
  };
  for (const Case& c : cases) {
    FakeApplication fake{c.before, {}};
    platform::TargetApplicationControl control = fake.control();
    // Replacing sleep lets the second listing see the "after" instances, as if they closed during
    // the wait. For example, {7, 3} before and {3} after gives quit false, because one instance
    // remains.
    control.sleep = [&](std::chrono::milliseconds) { fake.instances = c.after; };
    ApplicationRecord record = terminateKorvoIfRunning(control);
    EXPECT_EQ(record.wasRunning, c.wasRunning) << c.name;
    // askedToQuit equals wasRunning in every case, so every running instance is asked. reopened
    // stays false because terminating never launches.
    EXPECT_EQ(record.askedToQuit, c.wasRunning) << c.name;
    EXPECT_EQ(record.quit, c.quit) << c.name;
    EXPECT_FALSE(record.reopened) << c.name;
  }
}

// The reopen call always lists first. It launches only after an empty listing, so an instance
// still running is left as it is.
TEST(ReopenKorvo, LaunchesOnlyWhenNoInstanceIsRunning) {
  struct Case {
    const char* name;
    std::vector<int> instances;
    std::vector<std::string> calls;
  } cases[] = {
      {"none running", {}, {"list", "launch"}},
      // It refused to quit, or a headless run left it alone.
      {"one still running", {42}, {"list"}},
  };
  for (const Case& c : cases) {
    FakeApplication fake{c.instances, {}};
    reopenKorvo(fake.control());
    EXPECT_EQ(fake.calls, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace vesk::source
