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
// (<executable dir>/../Resources), or none when there is surely no such
// directory. One this process may not look into still counts: what the
// bundle carries must never be mistaken for absent.
std::optional<std::filesystem::path> bundleResourcesDirectory();

// bundleResourcesDirectory as a path that stays open to this process
// whatever identity it takes later. A root process holds the directory open
// for the rest of its life and answers its descriptor's path
// ("/proc/self/fd/<n>"): a deployment tool keeps installers where only root
// may read, and the user whose identity root takes for a home must still
// reach the bundle's package, never one beside it.
std::optional<std::filesystem::path> heldBundleResources();

}  // namespace vesk::platform
