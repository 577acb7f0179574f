#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process_values.h"
#include "source/manifest.h"

namespace vesk::backup {

// One package-owned path of the account that was copied into the backup.
struct BackupRecord {
  std::string path;        // relative to the account, "/"-separated
  std::int64_t fileCount;  // countFiles of the account's item
};

struct BackupResult {
  std::filesystem::path backupURL;
  std::vector<BackupRecord> backedUp;
  std::filesystem::path snapshotURL;
};

// Copies every package-owned path of the account at `targetURL` into
// <backupRoot>/<accountID>-vesk-before-zovizod-<stamp>, then writes the
// snapshot of the account's foreign agents and skills beside it. Throws the
// platform's error unchanged.
BackupResult backupVeskWhitelist(const core::ProcessValues& values,
                                 const std::filesystem::path& targetURL,
                                 const std::filesystem::path& backupRoot,
                                 const source::Manifest& manifest, const std::string& accountID,
                                 const std::string& stamp);

// "<accountID>-vesk-before-zovizod-<stamp>"
std::string backupDirectoryName(const std::string& accountID, const std::string& stamp);

// The stamp a run may use without touching an earlier backup: `stamp` itself
// when neither its backup directory nor its snapshot file stands in
// `backupRoot`, else the first of "<stamp>-2", "<stamp>-3", ... for which
// neither does. Anything at those names counts, a dangling link included.
std::string unusedStamp(const std::filesystem::path& backupRoot, const std::string& accountID,
                        const std::string& stamp);

}  // namespace vesk::backup
