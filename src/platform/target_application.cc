#include "platform/target_application.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <thread>

#include "platform/desktop_entry.h"
#include "platform/file_system.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Where the application is installed when no desktop entry names it.
constexpr const char* kFallbackApplication = "/Applications/Korvo.app";

std::optional<int> processID(const std::string& name) {
  int pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The current user's processes, other than this one, whose executable is
// `program`. Processes that vanish or cannot be inspected while we look are
// passed over.
std::vector<int> processesRunning(const fs::path& program) {
  std::error_code error;
  fs::path wanted = fs::canonical(program, error);
  if (error) return {};
  std::vector<int> found;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::optional<int> pid = processID(it->path().filename().string());
    if (!pid || *pid == ::getpid()) continue;
    struct stat status {};
    if (::stat(it->path().c_str(), &status) != 0 || status.st_uid != ::getuid()) continue;
    std::error_code linkError;
    fs::path executable = fs::read_symlink(it->path() / "exe", linkError);
    if (!linkError && executable == wanted) found.push_back(*pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Starts `program` in a new session with the standard streams on /dev/null.
// The intermediate child exits at once and is reaped here, so the program is
// adopted by init and never becomes our zombie; we never wait for it.
void startDetached(const fs::path& program, const Environment& environment) {
  std::string programText = program.string();
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {programText.data(), nullptr};
  std::string workingDirectory = "/";
  if (auto home = environment.find("HOME");
      home != environment.end() && fs::path(home->second).is_absolute()) {
    workingDirectory = home->second;
  }

  pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    if (::close_range(3, ~0U, 0) != 0) {
      for (long fd = 3, last = ::sysconf(_SC_OPEN_MAX); fd < last; ++fd)
        ::close(static_cast<int>(fd));
    }
    if (::chdir(workingDirectory.c_str()) != 0 && ::chdir("/") != 0) ::_exit(127);
    ::execve(programText.c_str(), argv, envp.data());
    ::_exit(127);
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

TargetApplicationControl systemTargetApplication(const Environment& environment) {
  TargetApplicationControl control;
  // The program is looked up at each call: the application may be installed
  // or moved while the installer waits for the user.
  control.runningInstances = [environment] {
    std::optional<fs::path> program =
        desktopApplicationProgram(environment, kTargetBundleIdentifier);
    if (!program) return std::vector<int>{};
    return processesRunning(*program);
  };
  control.requestQuit = [](int pid) {
    // 0 and negative ids would signal whole process groups.
    if (pid > 0) ::kill(pid, SIGTERM);
  };
  control.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  control.launch = [environment] {
    if (std::optional<fs::path> program =
            desktopApplicationProgram(environment, kTargetBundleIdentifier)) {
      startDetached(*program, environment);
    } else if (executableFileExists(kFallbackApplication)) {
      startDetached(kFallbackApplication, environment);
    }
  };
  return control;
}

}  // namespace vesk::platform
