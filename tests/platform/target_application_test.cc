#include "platform/target_application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "source/target_application.h"
#include "support/temp_dir.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A temporary data home whose desktop entry names `program`.
Environment environmentFor(const TempDir& dir, const fs::path& program) {
  writeFile(
      dir / "data" / "applications" / (std::string(kTargetBundleIdentifier) + ".desktop"),
      "[Desktop Entry]\nType=Application\nName=Korvo Vuvo\nExec=\"" + program.string() + "\" %U\n");
  return {{"HOME", dir.path().string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_DATA_DIRS", (dir / "no-system-entries").string()},
          {"PATH", "/usr/bin:/bin"}};
}

// A child process that is always killed and reaped, however the test ends.
class Child {
 public:
  explicit Child(const fs::path& program) {
    pid_ = ::fork();
    if (pid_ == 0) {
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // The signal that ended the child within `limit`, or 0.
  int terminatingSignal(std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      }
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

bool listedWithin(const TargetApplicationControl& control, int pid,
                  std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(10ms)) {
    if (control.runningInstances() == std::vector<int>{pid}) return true;
  }
  return false;
}

TEST(SystemTargetApplication, AsksARunningInstanceToQuit) {
  TempDir dir;
  fs::path program = dir / "Korvo Vuvo" / "korvo";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  TargetApplicationControl control = systemTargetApplication(environmentFor(dir, program));
  EXPECT_TRUE(control.runningInstances().empty());

  Child korvo(program);
  ASSERT_GT(korvo.pid(), 0);
  // Until exec has happened the child still runs the test binary.
  ASSERT_TRUE(listedWithin(control, korvo.pid(), 5s));

  std::vector<std::chrono::milliseconds> waits;
  control.sleep = [&](std::chrono::milliseconds duration) { waits.push_back(duration); };
  source::terminateKorvoIfRunning(control);

  EXPECT_EQ(korvo.terminatingSignal(5s), SIGTERM);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{2000ms});
}

TEST(SystemTargetApplication, LaunchesDetachedWithoutLeavingAChild) {
  TempDir dir;
  fs::path program = dir / "Korvo Vuvo" / "korvo";
  writeFile(program,
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "in=$(readlink /proc/$$/fd/0)\n"
            "out=$(readlink /proc/$$/fd/1)\n"
            "err=$(readlink /proc/$$/fd/2)\n"
            "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
            "printf '%s\\n%s\\n%s\\n%s\\n' \"$in\" \"$out\" \"$err\" \"$sid\" > \"$d/report.tmp\"\n"
            "mv \"$d/report.tmp\" \"$d/report\"\n");
  fs::permissions(program, fs::perms::owner_all);

  systemTargetApplication(environmentFor(dir, program)).launch();

  // The intermediate child has been reaped and the program adopted by init.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  fs::path report = dir / "Korvo Vuvo" / "report";
  for (int tries = 0; tries < 500 && !fs::exists(report); ++tries)
    std::this_thread::sleep_for(10ms);
  std::string text = readFile(report);
  std::string streams = "/dev/null\n/dev/null\n/dev/null\n";
  ASSERT_TRUE(text.starts_with(streams)) << text;
  // A session of its own: closing the installer's terminal does not end it.
  EXPECT_NE(std::stol(text.substr(streams.size())), static_cast<long>(::getsid(0))) << text;
}

}  // namespace
}  // namespace vesk::platform
