#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/installer_error.h"

namespace vesk::source {

// The top-level object of the package's manifest.json, read-only after
// loading. Keys the installer does not read are carried along.
using Manifest = nlohmann::json;

// Reads and parses <packageRoot>/manifest.json. Throws InstallerError 17
// when something other than a regular file stands there, a link included
// (a FIFO would make the read wait for ever), PlatformError when it cannot be read or is not
// JSON, InstallerError 3 when the top level is not an object.
Manifest loadManifest(const std::filesystem::path& packageRoot);

// The agents' directory names under agents/: each entry's "target_dir" when
// it is a string, else its "id" when that is; in manifest order, duplicates
// kept. Empty when "agents" is missing, not an array, or holds anything but
// objects.
std::vector<std::string> manifestAgentTargets(const Manifest& manifest);

// The skills' directory names under skills/ (each entry's string "id"), under
// the same rules as manifestAgentTargets.
std::vector<std::string> manifestSkillIDs(const Manifest& manifest);

// True when `name` can stand as one directory name below agents/ or skills/:
// not empty, not "." or "..", and free of "/" and NUL.
bool isPlainDirectoryName(const std::string& name);

// Throws InstallerError 17, naming `file`, when something other than a
// regular file stands there, a symbolic link included (the package check
// refuses one wherever the run reads a file). A missing file passes.
void checkRegularIfPresent(const std::filesystem::path& file);

// Throws InstallerError 12 naming the first agent target, then skill id, that
// is not a plain directory name (later stages delete and write those
// directories, and must never reach outside agents/ and skills/), that
// holds a control character (platform::holdsControlCharacters), or that is
// blanks only.
void checkManifestDirectoryNames(const Manifest& manifest);

// Error 12 for `name`, shown in platform::visibleForm, so an empty one
// reads "".
core::InstallerError invalidDirectoryName(const std::string& name);

}  // namespace vesk::source
