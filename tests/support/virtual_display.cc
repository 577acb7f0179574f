/*
 * Starts a private Xvfb server for one test and drives windows on it with xdotool, each call a
 * separate process with DISPLAY set to this server. The constructor forks the server and learns
 * its display number through a pipe. It stores the number as the name that every later call passes
 * on. stop() terminates and reaps the server; it runs from the destructor or after a failed start.
 * Closing windows and taking screenshots go through the project's desktop tool instead, pointed at
 * the same display.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/installer_process.h"
#include "test_locations.h"

namespace vesk::testing {
namespace {

std::optional<std::filesystem::path> findProgram(const std::string& name) {
  // Only these fixed directories are searched, in this order, and only for files this process may
  // execute; PATH is not consulted.
  for (const char* directory : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::filesystem::path candidate = std::filesystem::path(directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// xdotool matches names with POSIX extended expressions.
std::string exactNamePattern(std::string_view title) {
  std::string pattern = "^";
  for (char c : title) {
    // For example, the title "Shop (2)" becomes "^Shop \(2\)$", which matches that title and
    // nothing longer.
    if (std::string_view(".[]{}()\\*+?|^$").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace

std::string virtualDisplayUnavailable() {
  // Reports the first missing program, checking Xvfb before xdotool.
  for (const char* program : {"Xvfb", "xdotool"}) {
    if (!findProgram(program)) {
      return std::string(program) + " is not installed (scripts/packages.sh installs it)";
    }
  }
  return "";
}

std::filesystem::path testArtifactsDirectory() {
  std::filesystem::path directory = VESK_TEST_ARTIFACTS;
  std::filesystem::create_directories(directory);
  return directory;
}

VirtualDisplay::VirtualDisplay() {
  std::optional<std::filesystem::path> server = findProgram("Xvfb");
  if (!server) throw std::runtime_error("Xvfb is not installed");
  int ready[2];
  // O_CLOEXEC keeps both pipe ends out of the server. The one descriptor the server should inherit
  // is duplicated below without that flag.
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  server_ = ::fork();
  if (server_ < 0) throw std::runtime_error("fork failed");
  if (server_ == 0) {
    ::setsid();
    // The new session keeps terminal signals aimed at the test's process group away from the
    // server. Its standard streams go to /dev/null.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // The server writes the display number it chose to this descriptor once
    // it accepts connections.
    int report = ::dup(ready[1]);
    // dup's copy lacks O_CLOEXEC, so it survives execl, and its number is what -displayfd
    // receives.
    std::string reportText = std::to_string(report);
    ::execl(server->c_str(), "Xvfb", "-displayfd", reportText.c_str(), "-screen", "0",
            "1024x768x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  // The parent's write end is already closed, so read returns 0 once the server exits without
  // reporting. The loop then ends early instead of waiting out the 20 s.
  std::string number;
  pollfd readable{ready[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    // Each poll waits at most 100 ms, so the deadline is checked even when nothing arrives.
    if (::poll(&readable, 1, 100) <= 0) continue;
    char buffer[16];
    ssize_t got = ::read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  ::close(ready[0]);
  // For example, if the server writes "7\n", the name becomes ":7". Without a full line the server
  // is stopped here, since no destructor runs after a throwing constructor.
  if (number.find('\n') == std::string::npos) {
    stop();
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() { stop(); }

void VirtualDisplay::stop() {
  // A value of -1 means there is no server. Every path below sets it after reaping, so later calls
  // do nothing.
  if (server_ <= 0) return;
  // SIGTERM lets the server remove its lock file and socket.
  ::kill(server_, SIGTERM);
  // Up to 100 checks 50 ms apart, about five seconds, happen before SIGKILL. Either way the child
  // is reaped.
  for (int waited = 0; waited < 100; ++waited) {
    if (::waitpid(server_, nullptr, WNOHANG) == server_) {
      server_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(server_, SIGKILL);
  ::waitpid(server_, nullptr, 0);
  server_ = -1;
}

std::optional<std::string> VirtualDisplay::xdotool(
    const std::vector<std::string>& arguments) const {
  // The program is looked up once per process and shared by every display.
  static const std::optional<std::filesystem::path> program = findProgram("xdotool");
  if (!program) return std::nullopt;
  ProcessResult result = runProgram(*program, "/", {{"DISPLAY", name_}}, {.arguments = arguments});
  if (result.exitStatus != 0) return std::nullopt;
  std::string output = result.standardOutput;
  // Only one final line feed is dropped: "123\n" gives "123", while inner line feeds stay.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::optional<std::string> VirtualDisplay::waitForWindow(std::string_view title,
                                                         std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Because this is a do-while, one search runs even when `timeout` is zero.
  do {
    if (std::optional<std::string> found =
            xdotool({"search", "--onlyvisible", "--name", exactNamePattern(title)})) {
      // The first of possibly several lines.
      return found->substr(0, found->find('\n'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

bool VirtualDisplay::pressKeys(const std::string& window,
                               const std::vector<std::string>& keys) const {
  // --sync waits until the focus has moved before any key is sent, and 50 ms pass between keys.
  std::vector<std::string> arguments = {"windowfocus", "--sync", window, "key", "--delay", "50"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return xdotool(arguments).has_value();
}

bool VirtualDisplay::typeText(const std::string& window, const std::string& text) const {
  // The same focus step as pressKeys, with 30 ms between typed characters.
  return xdotool({"windowfocus", "--sync", window, "type", "--delay", "30", text}).has_value();
}

std::optional<std::pair<int, int>> VirtualDisplay::windowSize(const std::string& window) const {
  std::optional<std::string> shell = xdotool({"getwindowgeometry", "--shell", window});
  if (!shell) return std::nullopt;
  int width = -1;
  int height = -1;
  std::istringstream lines(*shell);
  for (std::string line; std::getline(lines, line);) {
    // rfind from position 0 tests only the start of the line; for example, "WIDTH=800" gives 800.
    // A missing or non-positive value makes the result empty.
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
  }
  if (width <= 0 || height <= 0) return std::nullopt;
  return std::pair{width, height};
}

bool VirtualDisplay::clickAt(const std::string& window, double x, double y) const {
  std::optional<std::pair<int, int>> size = windowSize(window);
  if (!size) return false;
  // For example, with an 800 by 600 window, x 0.5 and y 0.25 put the pointer at 400, 150 within
  // the window. lround rounds halves away from zero.
  std::string left = std::to_string(static_cast<int>(std::lround(size->first * x)));
  std::string top = std::to_string(static_cast<int>(std::lround(size->second * y)));
  return xdotool({"mousemove", "--sync", "--window", window, left, top, "click", "1"}).has_value();
}

bool VirtualDisplay::requestClose(const std::string& window) const {
  // This goes through the desktop tool rather than xdotool, aimed at this display.
  return runDesktopTool({"close", window}, {{"DISPLAY", name_}});
}

bool VirtualDisplay::saveScreenshot(const std::filesystem::path& png) const {
  return runDesktopTool({"screenshot", png.string()}, {{"DISPLAY", name_}});
}

bool runDesktopTool(const std::vector<std::string>& arguments,
                    std::map<std::string, std::string> environment) {
  // GTK and GLib allocate for the life of the process and never free.
  environment["ASAN_OPTIONS"] = "detect_leaks=0";
  // `environment` is a copy, so the added option does not reach the caller's map.
  return runProgram(VESK_DESKTOP_TOOL, "/", environment, {.arguments = arguments}).exitStatus == 0;
}

}  // namespace vesk::testing
