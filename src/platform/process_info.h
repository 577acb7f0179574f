#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vesk::platform {

using Environment = std::map<std::string, std::string>;

// The process environment as it is now.
Environment environmentSnapshot();

// The current user's home directory: $HOME when it names an absolute path,
// else the user's entry in the password database, else "/".
std::filesystem::path userHomeDirectory(const Environment& environment);

// The resources directory of the bundle the running executable sits in
// (<executable dir>/../Resources), or none when there is no such directory.
std::optional<std::filesystem::path> bundleResourcesDirectory();

}  // namespace vesk::platform
