#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "source/manifest.h"

namespace vesk::backup {

// "<accountID>-non-vesk-snapshot-<stamp>.json"
std::string snapshotFileName(const std::string& accountID, const std::string& stamp);

// The names of the directories directly in `directory`, hidden ones included,
// files and symbolic links (even to directories) left out, sorted by the code
// points of their composed (NFC) forms, so uppercase ASCII sorts before
// lowercase. Names are the file system's bytes. Empty when the directory is
// missing or cannot be read; never throws.
std::vector<std::string> directoryNames(const std::filesystem::path& directory);

// Records, without copying anything, the account's agents and skills that
// the manifest does not name: writes a JSON object with "account_id",
// "created_at" (UTC, whole seconds), "non_vesk_agents", "non_vesk_skills"
// (directory names in directoryNames order), "policy" and "target" to
// <backupRoot>/snapshotFileName(accountID, stamp), atomically, replacing a
// file of that name. A name is the manifest's when it is byte-equal to a
// manifest entry, or when its NFC form equals one and the file system leads
// the manifest's spelling to this very entry (it folds normalisation forms);
// on a file system that keeps the spellings apart a look-alike is foreign. A
// name that is not valid UTF-8 is written with U+FFFD for each invalid
// sequence. Returns the file's path; throws PlatformError when it
// cannot be written.
std::filesystem::path writeMetadataSnapshot(const std::filesystem::path& targetURL,
                                            const std::filesystem::path& backupRoot,
                                            const source::Manifest& manifest,
                                            const std::string& accountID, const std::string& stamp);

}  // namespace vesk::backup
