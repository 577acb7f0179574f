#include "support/stand_in_application.h"

#include <glib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <thread>

#include "platform/process_identity.h"
#include "platform/target_application.h"
#include "test_locations.h"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a whole positive number passes, so "123.tmp" and "123.quit" are skipped: from_chars stops
// at the dot, and the end check rejects it.
std::optional<pid_t> pidFromName(const std::string& name) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The text of /proc/<pid>/stat after the command name: state, then parent.
std::string statusAfterName(pid_t pid) {
  std::string stat = readFile(fs::path("/proc") / std::to_string(pid) / "stat");
  // The command name may itself contain ')' or spaces, so the last ')' is taken. Two characters
  // on, the text starts with the state letter, as in "S 1234 ...". A vanished process reads as
  // empty text and gives empty text.
  size_t close = stat.rfind(')');
  return close == std::string::npos ? std::string() : stat.substr(close + 2);
}

std::vector<pid_t> childrenOfThisProcess() {
  std::vector<pid_t> children;
  for (const platform::ProcessIdentity& process : platform::runningProcesses()) {
    if (process.parentPid == ::getpid()) children.push_back(process.pid);
  }
  return children;
}

void reapExited() {
  // Collects every child that has already exited, without blocking.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

void makeExecutable(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

StandInApplication::StandInApplication()
    : home_(root_ / "home 家"),
      dataHome_(root_ / "data 数据"),
      programs_(root_ / "bin 程序"),
      program_(programs_ / "korvo") {
  fs::create_directories(home_);
  fs::create_directories(dataHome_ / "applications");
  fs::create_directories(programs_ / "instances");
  // Fresh for each instance, because copy_file throws if program_ already exists.
  fs::copy_file(VESK_STAND_IN_APPLICATION, program_);
  makeExecutable(program_);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
    const char* value = ::getenv(name);
    // nullopt records "unset" separately from an empty value, so the destructor restores exactly
    // the old state.
    savedVariables_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  for (const auto& [name, value] : environment()) {
    // Only the XDG variables change in this process. HOME and PATH reach only the children that
    // start() runs.
    if (name.starts_with("XDG_")) ::setenv(name.c_str(), value.c_str(), 1);
  }
}

StandInApplication::~StandInApplication() {
  // Killing a launcher hands its children to this process, so repeat until
  // nothing is left below it.
  for (int round = 0; round < 100; ++round) {
    std::vector<pid_t> children = childrenOfThisProcess();
    if (children.empty()) break;
    for (pid_t child : children) ::kill(child, SIGKILL);
    // Each killed child is reaped, so it no longer appears as a child in the next round.
    for (pid_t child : children) ::waitpid(child, nullptr, 0);
  }
  reapExited();
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  for (const auto& [name, value] : savedVariables_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

bool StandInApplication::dataDirectoriesInEffect() const {
  // GLib reads XDG_DATA_HOME once and caches it. The paths match only when the constructor's
  // setenv came before GLib's first look.
  return g_get_user_data_dir() == dataHome_.string();
}

platform::Environment StandInApplication::environment() const {
  return {{"HOME", home_.string()},
          {"PATH", "/usr/bin:/bin"},
          {"XDG_DATA_HOME", dataHome_.string()},
          {"XDG_DATA_DIRS", (root_ / "no system data").string()}};
}

fs::path StandInApplication::launcherScript() const {
  fs::path script = programs_ / "korvo-launcher";
  writeFile(script, "#!/bin/sh\n\"$(dirname \"$0\")/korvo\" \"$@\" &\nwait\n");
  makeExecutable(script);
  return script;
}

fs::path StandInApplication::copyOfProgram(const fs::path& original,
                                           const std::string& name) const {
  fs::path copy = programs_ / name;
  fs::copy_file(original, copy);
  makeExecutable(copy);
  return copy;
}

fs::path StandInApplication::perlScript() const {
  fs::path script = programs_ / "korvo.pl";
  writeFile(script,
            "use File::Basename;\n"
            "my $dir = dirname($0) . '/instances';\n"
            "$SIG{TERM} = sub {\n"
            "  open(my $q, '>>', \"$dir/$$.quit\"); print $q 'q'; close($q); exit 0;\n"
            "};\n"
            "open(my $f, '>', \"$dir/$$.tmp\") or die; close($f);\n"
            "rename(\"$dir/$$.tmp\", \"$dir/$$\");\n"
            "sleep 1 while 1;\n");
  return script;
}

void StandInApplication::ignoreQuitRequests() const { writeFile(programs_ / "ignore-quit", ""); }

void StandInApplication::writeDesktopFile(const std::string& exec) const {
  // The file is named after kTargetBundleIdentifier plus ".desktop".
  writeFile(
      dataHome_ / "applications" / (std::string(platform::kTargetBundleIdentifier) + ".desktop"),
      "[Desktop Entry]\nType=Application\nName=Korvo Vuvo\nExec=" + exec + "\n");
}

std::string StandInApplication::quoted(const fs::path& path) {
  const std::string text = path.string();
  // Characters that still mean something inside double quotes are refused rather than escaped.
  // Spaces and non-ASCII characters, as in "bin 程序", pass.
  if (text.find_first_of("\"`$\\") != std::string::npos) {
    throw std::invalid_argument("needs escaping: " + text);
  }
  return "\"" + text + "\"";
}

pid_t StandInApplication::start(const std::vector<std::string>& argv) const {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment()) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings' buffers, so entries must live until execve; the same holds for
  // arguments and args.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  std::vector<char*> args;
  for (std::string& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  // All pointers are built before the fork, so the child only calls execve and _exit.
  pid_t child = ::fork();
  if (child == 0) {
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return child;
}

std::vector<pid_t> StandInApplication::instances() const {
  reapExited();
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator(programs_ / "instances")) {
    std::optional<pid_t> pid = pidFromName(entry.path().filename().string());
    // An announcement left by an instance that has exited is ignored, because alive() checks
    // /proc.
    if (pid && alive(*pid)) found.push_back(*pid);
  }
  // Sorted, so two snapshots can be compared with ==.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<pid_t> StandInApplication::settledInstances(size_t count,
                                                        std::chrono::milliseconds limit) const {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    std::vector<pid_t> now = instances();
    // continue still runs the loop's 20 ms sleep before the next look.
    if (now.size() != count) continue;
    // A second instance may still be on its way.
    std::this_thread::sleep_for(300ms);
    if (instances() == now) return now;
  }
  // On timeout, this returns whatever is alive, even if that is not `count` instances.
  return instances();
}

int StandInApplication::quitRequests(pid_t pid) const {
  // Each request appends one byte, so the size is the count. A missing file reads as empty, giving
  // 0.
  return static_cast<int>(
      readFile(programs_ / "instances" / (std::to_string(pid) + ".quit")).size());
}

bool StandInApplication::alive(pid_t pid) {
  std::string status = statusAfterName(pid);
  // Z marks a zombie and X a dead process. A missing process gives empty text and counts as not
  // alive.
  return !status.empty() && status[0] != 'Z' && status[0] != 'X';
}

std::vector<std::string> StandInApplication::environmentOf(pid_t pid) {
  std::string text = readFile(fs::path("/proc") / std::to_string(pid) / "environ");
  std::vector<std::string> entries;
  // Entries end in NUL, so the final NUL ends the loop without an empty entry. "A=1\0B=2\0" gives
  // {"A=1", "B=2"}.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

}  // namespace vesk::testing
