#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vesk::testing {

// The built installer, as the build lays it out inside its bundle.
std::filesystem::path bundledInstaller();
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

struct RunOptions {
  // Passed to the program after its own name.
  std::vector<std::string> arguments;
  // A program still running after this long is killed (with everything it
  // started) and reported as timed out, so a hang fails a test instead of
  // stalling the suite. Zero waits for ever.
  std::chrono::seconds timeout{0};
  // Runs a root program without root's power to read and write regardless
  // of file modes, so a test run as root meets a directory of mode 000 as a
  // merchant's account would. Without root this changes nothing.
  bool obeyFileModes = false;
};

// Why RunOptions::obeyFileModes cannot work here (root without the right to
// drop its own powers), or empty when it can.
std::string fileModesCannotBeObeyed();

// Runs `program` in `workingDirectory` with exactly `environment` (no
// inherited variables), stdin from /dev/null and no controlling terminal
// (its own session), and waits for it, collecting its resource usage.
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
