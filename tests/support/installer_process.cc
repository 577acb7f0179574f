#include "support/installer_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Waits for `child`, killing its whole session once `timeout` has passed
// (zero: never). True when it had to be killed.
bool waitFor(pid_t child, std::chrono::seconds timeout, int& status, struct rusage& usage) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool killed = false;
  for (;;) {
    pid_t done = ::wait4(child, &status, timeout.count() > 0 && !killed ? WNOHANG : 0, &usage);
    if (done == child) return killed;
    if (done < 0 && errno != EINTR) return killed;
    if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(-child, SIGKILL);
      killed = true;
    } else if (done == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace

std::string fileModesCannotBeObeyed() {
  if (::geteuid() != 0) return {};
  pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) ::_exit(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return "running as root without the right to drop CAP_DAC_OVERRIDE";
}

std::filesystem::path bundledInstaller() { return VESK_INSTALLER_BINARY; }

std::filesystem::path bundledPackage() {
  return bundledInstaller().parent_path().parent_path() / "Resources" / "vesk-package";
}

ProcessResult runProgram(const std::filesystem::path& program,
                         const std::filesystem::path& workingDirectory,
                         const std::map<std::string, std::string>& environment,
                         const RunOptions& options) {
  // Output goes to files rather than pipes, so a chatty child cannot block.
  FILE* out = ::tmpfile();
  FILE* err = ::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::setsid();
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    if (options.obeyFileModes && ::geteuid() == 0) {
      // Dropped from the bounding set, the two powers are gone for the
      // program we exec; it stays root in every other respect.
      if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
          ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
        ::_exit(125);
      }
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ProcessResult result;
  result.timedOut = waitFor(child, options.timeout, status, usage);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Linux reports ru_maxrss in KiB.
  result.peakResidentBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
  ::lseek(::fileno(out), 0, SEEK_SET);
  ::lseek(::fileno(err), 0, SEEK_SET);
  result.standardOutput = drain(::fileno(out));
  result.standardError = drain(::fileno(err));
  ::fclose(out);
  ::fclose(err);
  return result;
}

std::filesystem::path copyInstallerTo(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  std::filesystem::path copy = directory / "vesk-installer";
  std::filesystem::copy_file(bundledInstaller(), copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy;
}

std::vector<std::string> logMessages(const std::filesystem::path& home) {
  std::string text = readFile(home / "Library" / "Logs" / "VESK-KorvoVuvo-Installer.log");
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // "[2026-12-05T18:30:21Z] " is 23 bytes.
    if (line.size() >= 23 && line[0] == '[' && line[21] == ']') {
      entries.push_back(line.substr(23));
    } else if (!entries.empty()) {
      entries.back() += "\n" + line;
    }
  }
  return entries;
}

}  // namespace vesk::testing
