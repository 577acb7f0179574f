/*
 * Reads facts about the running process itself. It gives the environment as a map and the user's
 * home directory with its fallbacks. It also finds the bundle's Resources directory from the
 * executable's path, held open through a descriptor when running as root.
 */
#include "platform/process_info.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

extern char** environ;

namespace vesk::platform {

Environment environmentSnapshot() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    // emplace keeps the first of duplicate names, and an entry without '=' is skipped.
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

std::filesystem::path userHomeDirectory(const Environment& environment) {
  if (auto home = environment.find("HOME"); home != environment.end()) {
    std::filesystem::path path = home->second;
    if (path.is_absolute()) return path;
  }
  // A missing or relative $HOME falls back to the password entry of the real user id (getuid, not
  // geteuid).
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

std::optional<std::filesystem::path> bundleResourcesDirectory() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  std::filesystem::path resources =
      (executable.parent_path() / ".." / "Resources").lexically_normal();
  std::error_code why = statError(resources);
  // Only these two errors prove absence. Any other, such as permission denied, still returns the
  // path.
  if (why == std::errc::no_such_file_or_directory || why == std::errc::not_a_directory) {
    return std::nullopt;
  }
  // Something readable there that is not a directory means none.
  if (!why && !directoryExists(resources)) return std::nullopt;
  return resources;
}

std::optional<std::filesystem::path> heldBundleResources() {
  std::optional<std::filesystem::path> resources = bundleResourcesDirectory();
  if (!resources || ::geteuid() != 0) return resources;
  // Close-on-exec: the held directory is nothing a launched program gets.
  int fd = ::open(resources->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return resources;
  // The descriptor is never closed, so this path stays valid while the process lives. If the open
  // fails, the plain path is returned.
  return std::filesystem::path("/proc/self/fd") / std::to_string(fd);
}

}  // namespace vesk::platform
