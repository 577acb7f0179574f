#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_info.h"
#include "support/temp_dir.h"

namespace vesk::testing {

// A stand-in for the target application, installed for this test only: its
// desktop file "app.korvo.vuvo.desktop" in a temporary data directory, and
// the programs it may start in a directory next to it. Every stand-in
// instance announces itself there, so the test sees exactly its own
// processes and nothing else of the machine's.
//
// While it lives, this process adopts every orphan below it (a detached
// launch ends up as its child), and its environment points GLib at the
// temporary data directory. When it goes it kills and reaps every process
// below this one, however the test ended, and restores both.
class StandInApplication {
 public:
  StandInApplication();
  ~StandInApplication();
  StandInApplication(const StandInApplication&) = delete;
  StandInApplication& operator=(const StandInApplication&) = delete;

  // False when GLib in this process had already read other data directories
  // (several tests in one process); the desktop file is then out of sight.
  bool dataDirectoriesInEffect() const;

  // HOME (a temporary home), PATH and the XDG data directories for a process
  // that should find the stand-in.
  platform::Environment environment() const;
  const std::filesystem::path& home() const { return home_; }

  // The compiled stand-in program ("korvo"); it exits on a quit request.
  const std::filesystem::path& program() const { return program_; }
  // A launcher script that starts `program()` and waits for it, as many
  // packaged applications start their real program.
  std::filesystem::path launcherScript() const;
  // A copy of `original` among the stand-in's programs, named `name`; a test
  // that uses an interpreter uses its own copy, so that a fault can never
  // reach the machine's other processes running the real one.
  std::filesystem::path copyOfProgram(const std::filesystem::path& original,
                                      const std::string& name) const;
  // A Perl script that behaves like the stand-in program (announces itself,
  // exits on a quit request); run it with a copy of perl.
  std::filesystem::path perlScript() const;
  // From now on every stand-in instance ignores quit requests.
  void ignoreQuitRequests() const;

  // Writes the desktop file with this Exec value.
  void writeDesktopFile(const std::string& exec) const;
  // A path quoted for an Exec value.
  static std::string quoted(const std::filesystem::path& path);

  // Starts `argv` as a child of this process, as a user would from a
  // terminal: no trace of the desktop in its environment.
  pid_t start(const std::vector<std::string>& argv) const;

  // The announced stand-in instances that are alive, in pid order.
  std::vector<pid_t> instances() const;
  // Waits up to `limit` until exactly `count` instances are alive and stay
  // so for a moment; returns them.
  std::vector<pid_t> settledInstances(
      size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // How many quit requests instance `pid` has received.
  int quitRequests(pid_t pid) const;
  // Whether `pid` is a live process (not a zombie).
  static bool alive(pid_t pid);
  // The NAME=value entries of a live process's environment.
  static std::vector<std::string> environmentOf(pid_t pid);

 private:
  TempDir root_;
  std::filesystem::path home_;
  std::filesystem::path dataHome_;
  std::filesystem::path programs_;
  std::filesystem::path program_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables_;
};

}  // namespace vesk::testing
