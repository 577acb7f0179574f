#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {

// The built installer, as the build lays it out inside its bundle.
std::filesystem::path bundledInstaller();
// The restore tool, beside the installer in the bundle.
std::filesystem::path bundledRestoreTool();
// The content package the build bundles next to it.
std::filesystem::path bundledPackage();

struct ProcessResult {
  int exitStatus = -1;    // -1 when the process did not exit normally
  bool timedOut = false;  // killed because it outlived RunOptions::timeout
  std::string standardOutput;
  std::string standardError;
  // The child's peak resident set size in bytes, as the kernel accounts it
  // (ru_maxrss). It includes what the child shared with this process right
  // after the fork, so it is an upper bound on the program's own peak.
  std::int64_t peakResidentBytes = 0;
};

// What a started program has as its controlling terminal: none (its own
// session, stdin from /dev/null), or a pseudo-terminal the test types into
// and reads from, as a person at a terminal window would. Either way its
// stdout and stderr go to files of their own, so a dialog on the terminal
// never hides output the program should not make.
enum class Terminal { none, pseudo };

// What becomes of the working directory once the program is in it: kept, or
// (an empty one) removed after entering it, so the program starts where
// nothing can be read.
enum class WorkingDirectory { kept, removedBeforeStart };

// A program started by startProgram. One still running when the object goes
// is killed and reaped, so a failing test leaves no process behind.
class RunningProgram {
 public:
  RunningProgram(pid_t pid, FILE* out, FILE* err, int terminal)
      : pid_(pid), out_(out), err_(err), terminal_(terminal) {}
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&&) = delete;
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  pid_t pid() const { return pid_; }

  // Waits up to `timeout` for the program to end; what it left, or none
  // while it still runs.
  std::optional<ProcessResult> waitFor(std::chrono::milliseconds timeout);
  ProcessResult wait();

  // Types `text` on the program's pseudo-terminal.
  void type(std::string_view text);
  // Reads the pseudo-terminal until `expected` appears in what it showed
  // from offset `from` of screen() on, or `timeout` passes; whether it did.
  bool waitForScreen(std::string_view expected, size_t from, std::chrono::milliseconds timeout);
  // Everything shown on the pseudo-terminal so far, line feeds as written
  // (the terminal's CR LF read back as LF) and carriage returns that
  // rewrite a line kept.
  const std::string& screen() const { return screen_; }

 private:
  void readTerminal(std::chrono::milliseconds timeout);

  pid_t pid_;
  FILE* out_;
  FILE* err_;
  int terminal_;
  std::string screen_;
  // The last byte read was a carriage return, not yet known to end a line.
  bool carriageReturn_ = false;
};

struct RunOptions {
  // Passed to the program after its own name.
  std::vector<std::string> arguments;
  // runProgram only: a program still running after this long is killed
  // (with everything it started) and reported as timed out, so a hang fails
  // a test instead of stalling the suite. Zero waits for ever.
  std::chrono::seconds timeout{0};
  // Runs a root program without root's power to read and write regardless
  // of file modes, so a test run as root meets a directory of mode 000 as a
  // merchant's account would. Without root this changes nothing.
  bool obeyFileModes = false;
  WorkingDirectory workingDirectory = WorkingDirectory::kept;
};

// Why RunOptions::obeyFileModes cannot work here (root without the right to
// drop its own powers), or empty when it can.
std::string fileModesCannotBeObeyed();

// Starts `program` in `workingDirectory` with exactly `environment` (no
// inherited variables).
RunningProgram startProgram(const std::filesystem::path& program,
                            const std::filesystem::path& workingDirectory,
                            const std::map<std::string, std::string>& environment,
                            Terminal terminal = Terminal::none, const RunOptions& options = {});

// Runs `program` as startProgram does without a terminal, and waits for it,
// collecting its resource usage.
ProcessResult runProgram(const std::filesystem::path& program,
                         const std::filesystem::path& workingDirectory,
                         const std::map<std::string, std::string>& environment,
                         const RunOptions& options = {});

// A copy of the installer binary in `directory`, away from its bundle, so
// that it finds no bundled package.
std::filesystem::path copyInstallerTo(const std::filesystem::path& directory);

// The log a headless run with home `home` leaves, split into entries: a line
// starting with "[" begins a new entry, any other line continues the last.
// Time stamps are stripped, so entries compare as plain messages.
std::vector<std::string> logMessages(const std::filesystem::path& home);

}  // namespace vesk::testing
