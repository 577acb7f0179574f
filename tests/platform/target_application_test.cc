#include "platform/target_application.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "source/target_application.h"
#include "support/stand_in_application.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandInApplication;

// The real system's view of a stand-in application installed for the test
// only. GLib reads the data directories once per process: each test runs in
// a process of its own (as ctest runs them) or is skipped.
class SystemTargetApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!korvo_.dataDirectoriesInEffect()) {
      GTEST_SKIP() << "GLib in this process already read other data directories; "
                      "run this test on its own, as ctest does";
    }
  }

  // The system control, with its wait recorded instead of slept.
  TargetApplicationControl control(const Environment& extra = {}) {
    Environment environment = korvo_.environment();
    for (const auto& [name, value] : extra) environment[name] = value;
    TargetApplicationControl control = systemTargetApplication(environment);
    control.sleep = [this](std::chrono::milliseconds duration) { waits_.push_back(duration); };
    return control;
  }

  // Waits until `pid` has exited after a quit request.
  bool quitWithin(pid_t pid, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
      if (korvo_.quitRequests(pid) > 0 && !StandInApplication::alive(pid)) return true;
    }
    return false;
  }

  StandInApplication korvo_;
  std::vector<std::chrono::milliseconds> waits_;
};

// A control group named like the systemd unit a desktop starts the
// application in, on this machine's control-group file system; none where
// the test may not make one. Whatever still runs in it goes with it.
class DesktopUnit {
 public:
  DesktopUnit() {
    for (const char* hierarchy :
         {"/sys/fs/cgroup/systemd", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
      fs::path unit = fs::path(hierarchy) / ("app-gnome-" + std::string(kTargetBundleIdentifier) +
                                             "-" + std::to_string(::getpid()) + ".scope");
      if (::mkdir(unit.c_str(), 0755) != 0) continue;
      std::error_code error;
      if (fs::exists(unit / "cgroup.procs", error)) {
        path_ = unit;
        return;
      }
      ::rmdir(unit.c_str());
    }
  }
  ~DesktopUnit() {
    if (path_.empty()) return;
    for (int tries = 0; tries < 200 && ::rmdir(path_.c_str()) != 0; ++tries) {
      std::istringstream members(testing::readFile(path_ / "cgroup.procs"));
      for (pid_t pid = 0; members >> pid;) {
        if (pid > 0) ::kill(pid, SIGKILL);
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  bool made() const { return !path_.empty(); }
  bool add(pid_t pid) const {
    int fd = ::open((path_ / "cgroup.procs").c_str(), O_WRONLY);
    if (fd < 0) return false;
    std::string text = std::to_string(pid);
    bool added = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return added;
  }

 private:
  fs::path path_;
};

TEST_F(SystemTargetApplicationTest, InstanceInTheApplicationsDesktopUnitIsAskedToQuit) {
  DesktopUnit unit;
  if (!unit.made()) GTEST_SKIP() << "no control group can be made here";
  fs::path perl = korvo_.copyOfProgram("/usr/bin/perl", "perl");
  fs::path script = korvo_.perlScript();
  korvo_.writeDesktopFile(StandInApplication::quoted(perl) + " " +
                          StandInApplication::quoted(script));
  pid_t pid = korvo_.start({perl.string(), script.string()});
  ASSERT_EQ(korvo_.settledInstances(1), std::vector<pid_t>{pid});
  TargetApplicationControl korvo = control();
  // Started from a terminal with a generic program: nothing tells it apart.
  EXPECT_TRUE(korvo.runningInstances().empty());

  if (!unit.add(pid)) GTEST_SKIP() << "this machine does not let the test move a process";
  EXPECT_EQ(korvo.runningInstances(), std::vector<int>{pid});
  source::terminateKorvoIfRunning(korvo);
  EXPECT_TRUE(quitWithin(pid, 5s));
}

TEST_F(SystemTargetApplicationTest, ProgramStartedFromATerminalIsKnownByItsProgramFile) {
  korvo_.writeDesktopFile(StandInApplication::quoted(korvo_.program()) + " %U");
  TargetApplicationControl korvo = control();
  EXPECT_TRUE(korvo.runningInstances().empty());
  pid_t pid = korvo_.start({korvo_.program().string()});
  ASSERT_EQ(korvo_.settledInstances(1), std::vector<pid_t>{pid});

  EXPECT_EQ(korvo.runningInstances(), std::vector<int>{pid});
  source::terminateKorvoIfRunning(korvo);

  EXPECT_TRUE(quitWithin(pid, 5s));
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{2000ms});
}

TEST_F(SystemTargetApplicationTest, InstanceStartedThroughALauncherScriptIsAskedToQuit) {
  korvo_.writeDesktopFile(StandInApplication::quoted(korvo_.launcherScript()) + " %U");
  TargetApplicationControl korvo = control();
  korvo.launch();  // as the desktop starts it
  std::vector<pid_t> started = korvo_.settledInstances(1);
  ASSERT_EQ(started.size(), 1u);

  // The launcher (a shell) and the program it started both carry the
  // desktop's mark; both are the application's.
  std::vector<int> listed = korvo.runningInstances();
  EXPECT_NE(std::find(listed.begin(), listed.end(), started[0]), listed.end());
  source::terminateKorvoIfRunning(korvo);

  EXPECT_TRUE(quitWithin(started[0], 5s));
  EXPECT_EQ(waits_, std::vector<std::chrono::milliseconds>{2000ms});
}

TEST_F(SystemTargetApplicationTest, InterpreterExecNeverSignalsOtherProcessesOfTheInterpreter) {
  fs::path perl = korvo_.copyOfProgram("/usr/bin/perl", "perl");
  korvo_.writeDesktopFile(StandInApplication::quoted(perl) + " " +
                          StandInApplication::quoted(korvo_.perlScript()));
  pid_t unrelated = korvo_.start({perl.string(), "-e", "sleep 60"});
  TargetApplicationControl korvo = control();
  std::this_thread::sleep_for(200ms);  // the unrelated script is running perl by now
  EXPECT_TRUE(korvo.runningInstances().empty());

  korvo.launch();
  std::vector<pid_t> started = korvo_.settledInstances(1);
  ASSERT_EQ(started.size(), 1u);
  source::terminateKorvoIfRunning(korvo);

  EXPECT_TRUE(quitWithin(started[0], 5s));
  EXPECT_TRUE(StandInApplication::alive(unrelated));
}

TEST_F(SystemTargetApplicationTest, LaunchStartsTheApplicationDetachedInTheHome) {
  korvo_.writeDesktopFile(StandInApplication::quoted(korvo_.program()) + " %U");
  control({{"VESK_INSTALLER_HEADLESS", "1"},
           {"VESK_INSTALLER_HOME", korvo_.home().string()},
           {"VESK_INSTALLER_ACCOUNT", "12345"},
           {"VESK_INSTALLER_NO_OPEN_KORVO", "0"},
           {"KORVO_THEME", "深色"}})
      .launch();
  // Whatever the launch forked in between is gone already: the application
  // (adopted by this test) runs, nothing waits to be reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), 0);
  std::vector<pid_t> started = korvo_.settledInstances(1);
  ASSERT_EQ(started.size(), 1u);
  const std::string proc = "/proc/" + std::to_string(started[0]);

  std::vector<std::string> environment = StandInApplication::environmentOf(started[0]);
  for (const std::string& entry : environment) EXPECT_FALSE(entry.starts_with("VESK_INSTALLER_"));
  EXPECT_NE(std::find(environment.begin(), environment.end(), "KORVO_THEME=深色"),
            environment.end());
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), korvo_.home());
  for (const char* stream : {"/fd/0", "/fd/1", "/fd/2"}) {
    EXPECT_EQ(fs::read_symlink(proc + stream), "/dev/null") << stream;
  }
  // A session of its own: closing the installer's terminal does not end it.
  EXPECT_NE(::getsid(started[0]), ::getsid(0));
}

}  // namespace
}  // namespace vesk::platform
