#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "restore/restore_output.h"

namespace vesk::restore {

// Deletes all but the newest `keep` backups of `accountID` in `backupRoot`
// (listBackups order, both kinds, incomplete ones included) with their
// snapshots, unless `dryRun`, and tells which were kept and deleted. Each
// backup loses its snapshot before its directory, so one left half-deleted
// reads as incomplete and is never restored. While the account's directory
// exists, its lock is held throughout: an installer or a restore working on
// the account makes prune fail (RestoreError) rather than delete a backup
// being written or read. Throws PlatformError when a backup cannot be
// deleted; those deleted before stay deleted.
PruneReport pruneBackups(const std::filesystem::path& home, const std::string& accountID,
                         std::int64_t keep, bool dryRun);

}  // namespace vesk::restore
