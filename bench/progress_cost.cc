// What showing progress costs an install. The same interactive run of a
// generated package (check, backup of the previous install, copy, agent
// projects, verification) goes round by round with no display, with the
// terminal line on a pseudo-terminal and with the GTK window (where DISPLAY
// opens one). Prints each display's median run, its ratio to the run
// without one, and the time spent inside the display's calls. Started by
// scripts/progress-cost.sh; all data lives under --work.
//
//   vesk_progress_cost --template <package dir> --work <dir>
//                      [--files N] [--big-mib M] [--rounds R]

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "core/log.h"
#include "core/progress_meter.h"
#include "deploy/package_contents.h"
#include "install/install_run.h"
#include "platform/gtk_alert.h"
#include "platform/gtk_progress.h"
#include "platform/process_info.h"
#include "platform/sha256.h"
#include "platform/terminal_progress.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk;
using Clock = std::chrono::steady_clock;

constexpr const char* kAccount = "bench-商家账号";

struct Options {
  fs::path templatePackage;
  fs::path work;
  int files = 5000;
  int bigMiB = 64;
  int rounds = 5;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int index = 1; index + 1 < argc; index += 2) {
    std::string name = argv[index];
    std::string value = argv[index + 1];
    if (name == "--template") {
      options.templatePackage = value;
    } else if (name == "--work") {
      options.work = value;
    } else if (name == "--files") {
      options.files = std::stoi(value);
    } else if (name == "--big-mib") {
      options.bigMiB = std::stoi(value);
    } else if (name == "--rounds") {
      options.rounds = std::max(1, std::stoi(value));
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  if (options.templatePackage.empty() || options.work.empty()) {
    throw std::runtime_error("--template and --work are required");
  }
  return options;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// The template package with many small workspace files and two large
// manuals added, and a checksum list covering every installable file, as a
// real package's does.
fs::path makePackage(const Options& options, const core::ProcessValues& values) {
  fs::path package = options.work / "package";
  fs::copy(options.templatePackage, package, fs::copy_options::recursive);
  std::mt19937 random(1);
  std::string text(16384, 'x');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  fs::path material = package / "workspaces" / "Zarnet商家AI交付包" / "商家素材库";
  for (int index = 0; index < options.files; ++index) {
    size_t size = 1024 + random() % (16384 - 1024);
    writeBytes(material / ("分组 " + std::to_string(index / 50)) /
                   ("资料 " + std::to_string(index) + ".md"),
               text.substr(0, size));
  }
  std::string big(static_cast<size_t>(options.bigMiB) << 20, '\0');
  for (size_t index = 0; index < big.size(); index += 4096) big[index] = static_cast<char>(index);
  writeBytes(package / "manuals" / "视频教程 第1部分.mp4", big);
  writeBytes(package / "manuals" / "视频教程 第2部分.mp4", big);

  std::string sums;
  for (const deploy::PackageItem& item : deploy::listInstallableEntries(values, package).items) {
    if (item.kind != platform::EntryKind::regularFile) continue;
    if (item.relativePath == "checksums/SHA256SUMS") continue;
    sums +=
        platform::sha256HexOfFile(package / item.relativePath) + "  " + item.relativePath + "\n";
  }
  writeBytes(package / "checksums" / "SHA256SUMS", sums);
  return package;
}

// A pseudo-terminal whose output is read away all the time, as a terminal
// window shows it, so that writing to it never waits.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    leader_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (leader_ < 0 || ::grantpt(leader_) != 0 || ::unlockpt(leader_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    follower_ = ::ptsname(leader_);
    // Kept open, so the terminal stays there between two runs.
    followerFd_ = ::open(follower_.c_str(), O_RDWR | O_NOCTTY);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (::read(leader_, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~PseudoTerminal() {
    // With no follower open any more, the reader's read ends.
    ::close(followerFd_);
    reader_.join();
    ::close(leader_);
  }
  const std::string& follower() const { return follower_; }

 private:
  int leader_ = -1;
  int followerFd_ = -1;
  std::string follower_;
  std::thread reader_;
};

struct Display {
  std::string name;
  core::ProgressPresenter presenter;  // empty: no display
  std::vector<double> runs;           // seconds
  std::vector<double> inside;         // seconds inside the presenter, per run
  std::vector<int> calls;
  std::vector<double> firstViews;  // seconds of each run's first view (opening the display)
  std::vector<double> laterViews;  // seconds of every later view
};

// One interactive run into the account at `home`, which holds the previous
// run's install; earlier backups and logs are removed first (not timed).
void runOnce(const fs::path& home, Display& display) {
  fs::remove_all(home / ".korvo" / "vesk-install-backups");
  fs::remove_all(home / "Library");
  core::clearLogForTesting();
  platform::TargetApplicationControl target;
  target.runningInstances = [] { return std::vector<int>{}; };
  target.requestQuit = [](int) {};
  target.sleep = [](std::chrono::milliseconds) {};
  target.launch = [] {};
  core::ProcessValues values = app::makeProcessValues(
      {{"VESK_INSTALLER_ACCOUNT", kAccount}, {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}}, home, home,
      [](const platform::Alert&) {
        return platform::AlertAnswer{platform::kFirstButtonResponse, ""};
      },
      std::move(target));
  Clock::duration inside{};
  int calls = 0;
  int views = 0;
  if (display.presenter) {
    values.presentProgress = [&](const std::optional<platform::ProgressView>& view) {
      Clock::time_point start = Clock::now();
      display.presenter(view);
      Clock::duration took = Clock::now() - start;
      inside += took;
      ++calls;
      if (!view) return;
      (views++ == 0 ? display.firstViews : display.laterViews)
          .push_back(std::chrono::duration<double>(took).count());
    };
  }
  Clock::time_point start = Clock::now();
  install::RunOutcome outcome = install::runInstall(values);
  std::chrono::duration<double> took = Clock::now() - start;
  if (outcome != install::RunOutcome::installed)
    throw std::runtime_error("the run did not install");
  display.runs.push_back(took.count());
  display.inside.push_back(std::chrono::duration<double>(inside).count());
  display.calls.push_back(calls);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What one call to advance() costs the work below the run, where the
// display is throttled away.
double nanosecondsPerAdvance() {
  int shown = 0;
  core::ProgressMeter meter([&](const std::optional<platform::ProgressView>&) { ++shown; },
                            [] { return Clock::now(); });
  meter.begin(core::ProgressStep::installing);
  meter.measure(1, 1);
  platform::Advance advance = meter.advancer();
  constexpr int kCalls = 10'000'000;
  Clock::time_point start = Clock::now();
  for (int index = 0; index < kCalls; ++index) advance(0, 1);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = parse(argc, argv);
    core::ProcessValues listing = app::makeProcessValues({}, options.work, options.work, {}, {});
    fs::path package = makePackage(options, listing);
    fs::path home = options.work / "home";
    fs::create_directories(home / ".korvo" / "accounts" / kAccount);
    if (::chdir(package.c_str()) != 0) throw std::runtime_error("cannot enter the package");

    std::vector<Display> displays;
    displays.push_back({"none", {}, {}, {}, {}});
    PseudoTerminal terminal;
    displays.push_back(
        {"terminal",
         core::presenterFor(std::make_shared<platform::TerminalProgressLine>(terminal.follower())),
         {},
         {},
         {}});
    if (platform::openDesktopDisplay(platform::environmentSnapshot())) {
      displays.push_back(
          {"gtk", core::presenterFor(std::make_shared<platform::GtkProgressWindow>()), {}, {}, {}});
    } else {
      std::cout << "no display opens: the GTK window is not measured\n";
    }

    // The first round makes the account hold an install, as an update
    // finds it, and warms the caches; it is not counted.
    Display warmUp{"warm-up", {}, {}, {}, {}};
    runOnce(home, warmUp);
    for (int round = 0; round < options.rounds; ++round) {
      for (Display& display : displays) runOnce(home, display);
    }

    std::uintmax_t bytes = 0;
    std::int64_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
      if (entry.is_regular_file()) {
        ++files;
        bytes += entry.file_size();
      }
    }
    std::printf("package: %lld files, %.1f MB; %d rounds per display after one warm-up\n",
                static_cast<long long>(files), static_cast<double>(bytes) / 1e6, options.rounds);
    double none = median(displays[0].runs);
    std::printf(
        "%-9s %12s %9s   %s\n", "display", "median run", "vs none",
        "inside display calls: in all (share of the run, calls); first view; each later view");
    for (const Display& display : displays) {
      double run = median(display.runs);
      std::printf("%-9s %10.3f s %9.3f", display.name.c_str(), run, run / none);
      if (display.presenter) {
        double inside = median(display.inside);
        std::printf("   %.2f ms (%.2f %%, %d calls); %.2f ms; %.3f ms\n", inside * 1e3,
                    100 * inside / run, display.calls.back(), median(display.firstViews) * 1e3,
                    median(display.laterViews) * 1e3);
      } else {
        std::printf("   -\n");
      }
    }
    std::printf("one advance() where the display is throttled away: %.1f ns\n",
                nanosecondsPerAdvance());
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "progress cost: " << error.what() << "\n";
    return 1;
  }
}
