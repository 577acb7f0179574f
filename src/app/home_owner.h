#pragma once

#include <filesystem>
#include <optional>

#include "core/installer_error.h"
#include "core/process_values.h"

namespace vesk::app {

// Deployment tools run installers as root. When the process runs as root
// and `home` belongs to another user, takes that user's identity for good
// (their groups, their group, their user id), so that every file the run
// creates is theirs and links they planted lead nowhere root alone could
// go. Does nothing otherwise. Throws InstallerError 15 when the identity
// cannot be taken; nothing under the home has been read or written then.
void takeHomeOwnersIdentity(const std::filesystem::path& home);

// Where this run's log may be written: the home's log file, unless the
// process is still root in another user's home (their identity could not be
// taken), where the file would be root's. Then the log goes to root's own
// home, or nowhere when that is the same home.
std::optional<std::filesystem::path> writableLogPath(const core::ProcessValues& values);

// The error of a run whose home directory does not exist (code 22): it is
// refused with nothing written, so nothing is created under that path.
core::InstallerError homeMissingError(const std::filesystem::path& home);

}  // namespace vesk::app
