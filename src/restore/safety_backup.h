#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/item_size.h"
#include "platform/progress.h"
#include "restore/changed_paths.h"
#include "source/manifest.h"

namespace vesk::restore {

// The regular files, and their bytes, takeSafetyBackup would save for
// `changed` in `account`: the totals of its progress.
platform::ItemSize safetyBackupSize(const std::filesystem::path& account,
                                    const std::vector<ChangedPath>& changed);

// Saves every one of `changed` as the account at `account` has it now into
// a new backup <backupRoot>/<accountID>-vesk-before-restore-<stamp> (the
// stamp from the local time, made unique as an install's is), laid out as
// an install's backup: the item itself where it stands (a link as a link),
// or, where a folder of its path is a link or a file, that link or file.
// Paths below one already saved are left to it. Then writes the backup's
// snapshot beside it, which marks it complete: nothing else may change the
// account before that. Directories are private (0700); files keep their
// modes (less set-uid and set-gid), times and "user." extended attributes.
// `copied` (when given) hears each file saved and its bytes as they are
// copied. `begun` (when given) hears the backup directory's path before
// anything is copied into it. Returns the backup directory. Throws
// PlatformError.
std::filesystem::path takeSafetyBackup(
    const std::filesystem::path& account, const std::filesystem::path& backupRoot,
    const source::Manifest& manifest, const std::string& accountID,
    const std::vector<ChangedPath>& changed, const platform::Advance& copied = {},
    const std::function<void(const std::filesystem::path&)>& begun = {});

}  // namespace vesk::restore
