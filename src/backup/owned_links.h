#pragma once

#include <filesystem>

#include "core/process_values.h"
#include "source/manifest.h"

namespace vesk::backup {

// Checks, before anything changes, the package-owned paths of the account
// at `targetURL` that are symbolic links. Such a link is backed up as what
// it points to and written through, which is sound for a folder kept
// elsewhere but not for one that leads back into the account (the package
// would be written into the merchant's own agent), into the backups (a
// backup copying itself), to a folder holding either, or round in a loop.
// Throws InstallerError 14 naming the first such link, or PlatformError
// when a link cannot be followed to its end.
void checkOwnedLinks(const core::ProcessValues& values, const std::filesystem::path& targetURL,
                     const std::filesystem::path& backupRoot, const source::Manifest& manifest);

}  // namespace vesk::backup
