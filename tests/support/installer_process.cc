/*
 * Starts test programs as child processes with exactly the given environment, their stdout and
 * stderr in tmpfile files and, when asked, a pseudo-terminal as controlling terminal.
 * RunningProgram owns the child's pid, both files and the terminal descriptor. Its waitFor polls
 * wait4 while reading the terminal into screen_, then reads the output files back once the child
 * is reaped, and its destructor kills and reaps a child still running. runProgram adds a timeout
 * that kills the child's whole session.
 */
#include "support/installer_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "support/temp_dir.h"
#include "test_locations.h"

namespace vesk::testing {
namespace {

// Reads until end of file or an error, returning whatever came before it.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

}  // namespace

std::string fileModesCannotBeObeyed() {
  if (::geteuid() != 0) return {};
  pid_t child = ::fork();
  if (child < 0) return "fork failed";
  // The drop is tried in a throwaway child, so the test process keeps all its capabilities; exit 0
  // means the drop worked.
  if (child == 0) ::_exit(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return "running as root without the right to drop CAP_DAC_OVERRIDE";
}

std::filesystem::path bundledInstaller() { return VESK_INSTALLER_BINARY; }

std::filesystem::path bundledRestoreTool() { return VESK_RESTORE_BINARY; }

std::filesystem::path bundledPackage() {
  return bundledInstaller().parent_path().parent_path() / "Resources" / "vesk-package";
}

RunningProgram startProgram(const std::filesystem::path& program,
                            const std::filesystem::path& workingDirectory,
                            const std::map<std::string, std::string>& environment,
                            Terminal terminal, const RunOptions& options) {
  // Output goes to files rather than pipes, so a chatty child cannot block.
  FILE* out = ::tmpfile();
  FILE* err = ::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
  // entries and words must stay alive until execve, since envp and argv point into their buffers;
  // the forked child has its own copy of this frame.
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int leader = -1;
  pid_t child =
      terminal == Terminal::pseudo ? ::forkpty(&leader, nullptr, nullptr, nullptr) : ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // forkpty already made the child a session leader with the terminal on
    // 0, 1 and 2; without one it gets a session of its own.
    if (terminal == Terminal::none) {
      ::setsid();
      int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
    }
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    // Distinct exit codes tell a setup failure from the program's own: 126 for chdir, 125 for
    // rmdir or a capability drop, 127 for execve.
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    if (options.workingDirectory == WorkingDirectory::removedBeforeStart &&
        ::rmdir(workingDirectory.c_str()) != 0) {
      ::_exit(125);
    }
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
  return RunningProgram(child, out, err, leader);
}

// Each handle is taken with exchange, leaving the source with pid -1, null files and terminal -1,
// so its destructor kills, closes and reaps nothing.
RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, nullptr)),
      err_(std::exchange(other.err_, nullptr)),
      terminal_(std::exchange(other.terminal_, -1)),
      screen_(std::move(other.screen_)),
      carriageReturn_(other.carriageReturn_) {}

RunningProgram::~RunningProgram() {
  // pid_ stays positive until waitFor reaps the child, so only an unreaped child is killed here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_ != nullptr) ::fclose(out_);
  if (err_ != nullptr) ::fclose(err_);
  if (terminal_ >= 0) ::close(terminal_);
}

std::optional<ProcessResult> RunningProgram::waitFor(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    // WNOHANG makes wait4 return 0 while the child still runs; status and usage are meaningful
    // only once it returns pid_.
    pid_t ended = ::wait4(pid_, &status, WNOHANG, &usage);
    if (ended == pid_) break;
    if (ended < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Keep the terminal drained, so a program writing to it never blocks.
    if (terminal_ >= 0) {
      readTerminal(std::chrono::milliseconds(10));
    } else {
      ::usleep(10 * 1000);
    }
  }
  pid_ = -1;
  // A last read with no wait picks up what the program wrote just before it ended.
  if (terminal_ >= 0) readTerminal(std::chrono::milliseconds(0));
  // Nothing follows a last carriage return any more.
  if (std::exchange(carriageReturn_, false)) screen_ += '\r';
  ProcessResult result;
  // A child ended by a signal reports -1.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Linux reports ru_maxrss in KiB.
  result.peakResidentBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
  ::lseek(::fileno(out_), 0, SEEK_SET);
  ::lseek(::fileno(err_), 0, SEEK_SET);
  // The child's writes moved the shared offsets to each file's end, hence the rewinds before
  // reading from the start.
  result.standardOutput = drain(::fileno(out_));
  result.standardError = drain(::fileno(err_));
  return result;
}

ProcessResult RunningProgram::wait() {
  std::optional<ProcessResult> result;
  while (!result) result = waitFor(std::chrono::hours(1));
  return *result;
}

void RunningProgram::type(std::string_view text) {
  if (terminal_ < 0) throw std::logic_error("the program has no terminal");
  while (!text.empty()) {
    // write may take only part of text; the loop writes the rest, retries after EINTR, and throws
    // on a zero or failing write.
    ssize_t written = ::write(terminal_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error("typing on the terminal failed");
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void RunningProgram::readTerminal(std::chrono::milliseconds timeout) {
  char buffer[4096];
  pollfd ready{terminal_, POLLIN, 0};
  int wait = static_cast<int>(timeout.count());
  // Only the first poll waits up to timeout; after a read, wait is 0, so the loop takes what is
  // pending and returns as soon as nothing more is.
  while (::poll(&ready, 1, wait) > 0) {
    // EIO once the program and every process sharing the terminal are gone.
    ssize_t got = ::read(terminal_, buffer, sizeof buffer);
    if (got <= 0) break;
    // The terminal turns each line feed into CR LF; tests compare lines. A
    // carriage return of its own rewrites a line, and stays.
    for (ssize_t index = 0; index < got; ++index) {
      char byte = buffer[index];
      // A carriage return is held back one byte: "ab\r\ncd" becomes "ab\ncd", while "50%\r60%"
      // keeps its \r because 6 follows it.
      if (carriageReturn_ && byte != '\n') screen_ += '\r';
      carriageReturn_ = byte == '\r';
      if (!carriageReturn_) screen_ += byte;
    }
    wait = 0;
  }
}

bool RunningProgram::waitForScreen(std::string_view expected, size_t from,
                                   std::chrono::milliseconds timeout) {
  if (terminal_ < 0) throw std::logic_error("the program has no terminal");
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto shown = [&] {
    // A from past the end of screen_ counts as not shown until the screen grows that far.
    return screen_.size() >= from && screen_.find(expected, from) != std::string::npos;
  };
  while (!shown() && std::chrono::steady_clock::now() < deadline) {
    readTerminal(std::chrono::milliseconds(20));
  }
  return shown();
}

ProcessResult runProgram(const std::filesystem::path& program,
                         const std::filesystem::path& workingDirectory,
                         const std::map<std::string, std::string>& environment,
                         const RunOptions& options) {
  RunningProgram running =
      startProgram(program, workingDirectory, environment, Terminal::none, options);
  if (options.timeout.count() == 0) return running.wait();
  if (std::optional<ProcessResult> result = running.waitFor(options.timeout)) return *result;
  // A hang: end the program and everything it started (its session).
  ::kill(-running.pid(), SIGKILL);
  // The negative pid in the kill reaches the child's process group, which setsid made its own;
  // wait then reaps the killed child, whose exitStatus is -1.
  ProcessResult result = running.wait();
  result.timedOut = true;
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
      // substr(23) drops the stamp and the space after it.
      entries.push_back(line.substr(23));
    } else if (!entries.empty()) {
      // An unstamped line continues the last entry; one before any stamped line is dropped.
      entries.back() += "\n" + line;
    }
  }
  return entries;
}

}  // namespace vesk::testing
