#include "core/process_values.h"

#include "platform/unicode.h"

namespace vesk::core {

bool headlessModeFrom(const platform::Environment& environment) {
  auto value = environment.find("VESK_INSTALLER_HEADLESS");
  return value != environment.end() && value->second == "1";
}

std::filesystem::path homeDirectoryFrom(const platform::Environment& environment, bool headless,
                                        const std::filesystem::path& userHome,
                                        const std::filesystem::path& currentDirectory) {
  if (!headless) return userHome;
  auto value = environment.find("VESK_INSTALLER_HOME");
  if (value == environment.end()) return userHome;
  std::string trimmed = platform::trimWhitespace(value->second);
  if (trimmed.empty()) return userHome;
  std::filesystem::path home = (currentDirectory / trimmed).lexically_normal();
  // A trailing "/" would leave an empty last component; the home is a
  // directory path without it.
  if (home.has_relative_path() && home.filename().empty()) home = home.parent_path();
  return home;
}

}  // namespace vesk::core
