#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/process_info.h"
#include "platform/progress.h"
#include "platform/target_application.h"

namespace vesk::core {

// Shows an alert to a person and returns their answer, or none when it could
// not be shown at all.
using AlertPresenter = std::function<std::optional<platform::AlertAnswer>(const platform::Alert&)>;

// Shows a person how the run is coming along (a view), or takes what it
// shows away (none). It only shows: it answers nothing and never throws.
using ProgressPresenter = std::function<void(const std::optional<platform::ProgressView>&)>;

// Everything the run reads that is fixed for the life of the process. Built
// once at start and passed by const reference; nothing changes it afterwards.
// The members stand in the order they are computed, later ones from earlier
// ones. The file system needs no member: the platform layer is stateless.
struct ProcessValues {
  platform::Environment environment;
  bool headlessMode = false;
  std::filesystem::path home;
  // Set when the home directory cannot be known (see HomeDirectory): the run
  // then fails at once, and `home` is the user's own home, where its log
  // goes.
  std::optional<std::string> unresolvedHome;
  std::string packageName;
  std::filesystem::path logPath;
  std::set<std::string> rootInstallFiles;
  std::set<std::string> whitelistInstallDirs;
  std::vector<std::string> legacyWorkspacePaths;
  // The resources directory of the bundle this program runs from, as the
  // process found it at start (platform::heldBundleResources); none
  // without a bundle.
  std::optional<std::filesystem::path> bundleResources;

  // What a person or the OS answers; tests put fakes here.
  AlertPresenter presentAlert;
  platform::TargetApplicationControl targetApplication;
  // Where progress is shown between the confirmation and the summary; empty
  // where nobody would see it (headless runs never get one).
  ProgressPresenter presentProgress;
};

inline constexpr const char* kPackageName = "VESKZarnet商家Korvo Vuvo一键安装包";

// Headless exactly when VESK_INSTALLER_HEADLESS is the one character "1".
bool headlessModeFrom(const platform::Environment& environment);

struct HomeDirectory {
  std::filesystem::path path;
  // A relative VESK_INSTALLER_HOME met a working directory that cannot be
  // read: the value, as trimmed. `path` is then the user's home.
  std::optional<std::string> unresolved;
};

// The home directory of the run. Interactive runs use `userHome`. Headless
// runs use VESK_INSTALLER_HOME when it is not blank after trimming: taken as
// a path (relative to `currentDirectory`, none when that cannot be read),
// no "~" expansion, and no need for it to exist. Either way the path is
// clean: "." and ".." resolved by text, no repeated or trailing "/".
HomeDirectory homeDirectoryFrom(const platform::Environment& environment, bool headless,
                                const std::filesystem::path& userHome,
                                const std::optional<std::filesystem::path>& currentDirectory);

}  // namespace vesk::core
