// Whole runs against a stand-in application on the real system: it is asked
// to quit before an interactive install, and re-opened afterwards only when
// no instance of it is running any more.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/log.h"
#include "install/install_run.h"
#include "platform/target_application.h"
#include "support/fake_values.h"
#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/stand_in_application.h"

namespace vesk::install {
namespace {

namespace fs = std::filesystem;
using testing::StandInApplication;

class TargetApplicationRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeSamplePackage(package_);
    fs::create_directories(korvo_.home() / ".korvo" / "accounts" / "12345");
    core::clearLogForTesting();
    previous_ = fs::current_path();
  }
  void TearDown() override {
    if (!previous_.empty()) fs::current_path(previous_);
  }

  // An interactive run in this process, the person confirming everything,
  // the application reached through the real system.
  void runInteractively() {
    platform::Environment environment = korvo_.environment();
    environment["VESK_INSTALLER_ACCOUNT"] = "12345";
    testing::ScriptedPerson person;
    core::ProcessValues values = testing::fakeValues(korvo_.home(), environment, &person);
    values.targetApplication = platform::systemTargetApplication(environment);
    fs::current_path(package_);
    runInstall(values);
    for (const std::string& line : core::logLines())
      EXPECT_EQ(line.find("ERROR"), std::string::npos);
  }

  // The built installer, headless, with its bundled package.
  void runHeadless(const platform::Environment& extra = {}) {
    platform::Environment environment = korvo_.environment();
    environment["VESK_INSTALLER_HEADLESS"] = "1";
    environment["VESK_INSTALLER_ACCOUNT"] = "12345";
    for (const auto& [name, value] : extra) environment[name] = value;
    testing::ProcessResult result =
        testing::runProgram(testing::bundledInstaller(), korvo_.home(), environment);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    for (const std::string& message : testing::logMessages(korvo_.home())) {
      EXPECT_FALSE(message.starts_with("ERROR")) << message;
    }
  }

  StandInApplication korvo_;
  testing::TempDir packageDir_;
  fs::path package_ = packageDir_ / "package 包";
  fs::path previous_;
};

// Runs in this process: GLib here reads the data directories once, so each
// test needs a process of its own (as ctest runs them) or is skipped.
class InteractiveRunTest : public TargetApplicationRunTest {
 protected:
  void SetUp() override {
    if (!korvo_.dataDirectoriesInEffect()) {
      GTEST_SKIP() << "GLib in this process already read other data directories; "
                      "run this test on its own, as ctest does";
    }
    TargetApplicationRunTest::SetUp();
  }
};

TEST_F(InteractiveRunTest, LauncherStartedInstanceQuitsAndOneInstanceRunsAfterwards) {
  korvo_.writeDesktopFile(StandInApplication::quoted(korvo_.launcherScript()) + " %U");
  platform::systemTargetApplication(korvo_.environment()).launch();
  std::vector<pid_t> before = korvo_.settledInstances(1);
  ASSERT_EQ(before.size(), 1u);

  runInteractively();

  EXPECT_EQ(korvo_.quitRequests(before[0]), 1);
  std::vector<pid_t> after = korvo_.settledInstances(1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
}

TEST_F(InteractiveRunTest, InstanceThatRefusesToQuitIsNotJoinedByASecond) {
  korvo_.writeDesktopFile(StandInApplication::quoted(korvo_.program()) + " %U");
  korvo_.ignoreQuitRequests();
  pid_t running = korvo_.start({korvo_.program().string()});
  ASSERT_EQ(korvo_.settledInstances(1), std::vector<pid_t>{running});

  runInteractively();

  EXPECT_EQ(korvo_.quitRequests(running), 1);
  EXPECT_EQ(korvo_.settledInstances(1), std::vector<pid_t>{running});
}

TEST_F(TargetApplicationRunTest, HeadlessRunLeavesTheRunningApplicationAloneAndStartsNoSecond) {
  korvo_.writeDesktopFile(StandInApplication::quoted(korvo_.program()) + " %U");
  pid_t running = korvo_.start({korvo_.program().string()});
  ASSERT_EQ(korvo_.settledInstances(1), std::vector<pid_t>{running});

  runHeadless();

  EXPECT_EQ(korvo_.quitRequests(running), 0);
  EXPECT_EQ(korvo_.settledInstances(1), std::vector<pid_t>{running});
}

TEST_F(TargetApplicationRunTest, ReopenedApplicationDoesNotInheritTheInstallersVariables) {
  korvo_.writeDesktopFile(StandInApplication::quoted(korvo_.program()) + " %U");

  // A file-monitor module that is not installed makes GLib warn while it
  // looks for the desktop file; the warning must not reach the streams.
  runHeadless(
      {{"VESK_INSTALLER_HOME", korvo_.home().string()}, {"GIO_USE_FILE_MONITOR", "not-installed"}});

  std::vector<pid_t> started = korvo_.settledInstances(1);
  ASSERT_EQ(started.size(), 1u);
  std::vector<std::string> environment = StandInApplication::environmentOf(started[0]);
  for (const std::string& entry : environment) EXPECT_FALSE(entry.starts_with("VESK_INSTALLER_"));
  EXPECT_NE(std::find(environment.begin(), environment.end(), "HOME=" + korvo_.home().string()),
            environment.end());
}

}  // namespace
}  // namespace vesk::install
