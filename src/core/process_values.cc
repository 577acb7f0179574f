/*
 * Works out the headless flag and the run's home directory from the environment, the user's home
 * and the working directory; every home is normalized by text so that later paths join cleanly.
 */
#include "core/process_values.h"

#include "platform/unicode.h"

namespace vesk::core {

// An absent variable or any other value, "true" or "01" included, means an interactive run.
bool headlessModeFrom(const platform::Environment& environment) {
  auto value = environment.find("VESK_INSTALLER_HEADLESS");
  return value != environment.end() && value->second == "1";
}

namespace {

// For example, "/Users/a/./x/" normalizes to "/Users/a/x/", whose filename is empty, so the parent
// "/Users/a/x" is kept; "/" has no relative path and stays "/".
std::filesystem::path cleanDirectoryPath(const std::filesystem::path& path) {
  std::filesystem::path clean = path.lexically_normal();
  // A trailing "/" would leave an empty last component; the home is a
  // directory path without it.
  if (clean.has_relative_path() && clean.filename().empty()) clean = clean.parent_path();
  return clean;
}

}  // namespace

HomeDirectory homeDirectoryFrom(const platform::Environment& environment, bool headless,
                                const std::filesystem::path& userHome,
                                const std::optional<std::filesystem::path>& currentDirectory) {
  HomeDirectory home{cleanDirectoryPath(userHome), std::nullopt};
  if (!headless) return home;
  auto value = environment.find("VESK_INSTALLER_HOME");
  if (value == environment.end()) return home;
  std::string trimmed = platform::trimWhitespace(value->second);
  if (trimmed.empty()) return home;
  std::filesystem::path named(trimmed);
  // Without a readable working directory a relative name cannot be resolved, so the trimmed text
  // is kept for the failure and the path stays the user's home.
  if (named.is_relative() && !currentDirectory) {
    home.unresolved = trimmed;
    return home;
  }
  // For example, "proj/../home" resolved in /tmp becomes /tmp/home.
  home.path = cleanDirectoryPath(named.is_absolute() ? named : *currentDirectory / named);
  return home;
}

}  // namespace vesk::core
