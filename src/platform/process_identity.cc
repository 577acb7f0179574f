/*
 * Collects facts about each running process by scanning /proc, where each numeric entry is one
 * process. The directory's owner gives the user, the stat file gives the state and parent, and the
 * cgroup, environ and exe entries give the rest. A process whose directory or stat cannot be read
 * is skipped. Other facts that cannot be read stay empty. The result is sorted by pid, since
 * directory order is not.
 */
#include "platform/process_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

std::optional<pid_t> processID(std::string_view name) {
  pid_t pid = 0;
  // The whole name must be a positive number, so entries such as "self" or "12x" are not
  // processes.
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// /proc files report no size, so they are read to their end.
std::optional<std::string> readProcFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; catchInterruptions installs handlers without
    // SA_RESTART.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

// "pid (name) state ppid ...": the name may hold spaces and parentheses, so
// the fields are counted from the last ")".
bool readStatus(const fs::path& directory, ProcessIdentity& process) {
  std::optional<std::string> stat = readProcFile(directory / "stat");
  if (!stat) return false;
  // Example: in "42 (a) b) S 1 ...", rfind finds the ")" after b. close+2 is 'S' and close+4
  // starts the parent pid "1". The size check makes sure both positions exist.
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 4 >= stat->size()) return false;
  char state = (*stat)[close + 2];
  process.zombie = state == 'Z' || state == 'X';
  // strtol stops at the next space; no number there gives 0.
  process.parentPid = static_cast<pid_t>(std::strtol(stat->c_str() + close + 4, nullptr, 10));
  return true;
}

std::optional<std::string> environmentValue(const std::string& environ, std::string_view name) {
  for (size_t start = 0; start < environ.size();) {
    size_t end = environ.find('\0', start);
    if (end == std::string::npos) end = environ.size();
    std::string_view entry(environ.data() + start, end - start);
    // Entries are NUL-separated "NAME=value". Requiring '=' right after the name keeps
    // GIO_LAUNCHED_DESKTOP_FILE_PID from matching.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<fs::path> programFile(const fs::path& directory) {
  std::error_code error;
  std::string program = fs::read_symlink(directory / "exe", error).string();
  if (error || program.empty()) return std::nullopt;
  // A program replaced on disk while it runs (an update) still is that
  // program.
  constexpr std::string_view kDeleted = " (deleted)";
  // The kernel appends " (deleted)" to the exe link of a file removed or replaced on disk.
  if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
  return fs::path(program);
}

}  // namespace

std::vector<ProcessIdentity> runningProcesses() {
  std::vector<ProcessIdentity> processes;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    std::optional<pid_t> pid = processID(it->path().filename().native());
    if (!pid) continue;
    const fs::path& directory = it->path();
    ProcessIdentity process;
    process.pid = *pid;
    struct stat owner {};
    // A process that ended after the listing fails here or in readStatus, and is dropped.
    if (::stat(directory.c_str(), &owner) != 0 || !readStatus(directory, process)) continue;
    process.uid = owner.st_uid;
    process.cgroups = readProcFile(directory / "cgroup").value_or("");
    if (std::optional<std::string> environ = readProcFile(directory / "environ")) {
      process.launchedDesktopFile = environmentValue(*environ, "GIO_LAUNCHED_DESKTOP_FILE");
    }
    process.program = programFile(directory);
    processes.push_back(std::move(process));
  }
  std::sort(processes.begin(), processes.end(),
            [](const ProcessIdentity& a, const ProcessIdentity& b) { return a.pid < b.pid; });
  return processes;
}

}  // namespace vesk::platform
