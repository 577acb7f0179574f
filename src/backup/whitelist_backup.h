#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_names.h"
#include "core/process_values.h"
#include "platform/directory.h"
#include "platform/item_size.h"
#include "platform/progress.h"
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

// One package-owned path of an account, relative to it, in backup order.
struct OwnedPath {
  std::string relative;
  // A manifest agent's or skill's directory: the run takes it out of the
  // account whole, while the other owned paths are overwritten file by file.
  bool leavesTheAccount;
};

// Every account path the package owns, in the order they are backed up:
// the manifest's agents and skills as listed (repeats kept), then the owned
// top-level directories and the root files, each sorted.
std::vector<OwnedPath> ownedPaths(const core::ProcessValues& values,
                                  const source::Manifest& manifest);

// Saves the package-owned paths of the account at `targetURL` into
// <backupRoot>/<accountID>-vesk-before-zovizod-<stamp>, each at its path
// relative to the account, and writes the snapshot of the account's foreign
// agents and skills beside it. The backup directory and every directory
// made in it are private to their owner (0700); files keep their modes,
// less set-uid and set-gid, and their "user." extended attributes.
//
// The owned folders and root files are copied; one that is a link is copied
// as what it points to, links further down as links. The manifest's agent
// and skill directories are only counted here: moveIntoBackup completes
// the backup with them, as it takes them out of the account. An agent or
// skill entry that is a link has what it points to copied here; a link at
// any owned path whose target is gone is left to moveIntoBackup. The records
// (in backup order) count the account's items. `copied` (when given)
// hears each file copied and its bytes as they go. Throws the platform's
// error unchanged.
BackupResult backupVeskWhitelist(const core::ProcessValues& values,
                                 const std::filesystem::path& targetURL,
                                 const std::filesystem::path& backupRoot,
                                 const source::Manifest& manifest, const std::string& accountID,
                                 const std::string& stamp, const platform::Advance& copied = {});

// backupVeskWhitelist without the snapshot (`snapshotURL` stays empty): a
// run writes that once moveIntoBackup has completed the backup.
BackupResult copyOwnedPaths(const core::ProcessValues& values,
                            const std::filesystem::path& targetURL,
                            const std::filesystem::path& backupRoot,
                            const source::Manifest& manifest, const std::string& accountID,
                            const std::string& stamp, const platform::Advance& copied = {});

// What backupVeskWhitelist would copy from the account at `targetURL` as it
// stands: its files and their bytes, for a display of the backup's
// progress. Never throws; reads the account only.
platform::ItemSize backupSize(const core::ProcessValues& values,
                              const std::filesystem::path& targetURL,
                              const source::Manifest& manifest);

// Takes the manifest's agent and skill directories out of the account at
// `targetURL` by moving them into `backupURL` (made by backupVeskWhitelist),
// each at its path relative to the account: one rename each on one file
// system, so whatever they hold at that moment is in the backup and nothing
// saved into them is ever lost. An entry that is a link is removed (what it
// points to is in the backup already, and stays where it is). A link at any
// owned path whose target is gone is moved into the backup as the link it
// is: it would stand in the way of the package. Entries already gone, or
// listed twice, are passed over. Throws PlatformError.
void moveIntoBackup(const core::ProcessValues& values, const std::filesystem::path& targetURL,
                    const std::filesystem::path& backupURL, const source::Manifest& manifest);

// What takes an item out of the account when the run replaces or removes
// it: `name` of `directory` (the item's own name, or a temporary one it
// stepped aside to), which is `relative` ("/"-separated) in the account.
// Nothing standing there is no error. Throws PlatformError.
using PutAside = std::function<void(const platform::Directory& directory, const std::string& name,
                                    const std::string& relative)>;

// A PutAside that moves the item into the backup at `backupURL`, at its
// relative path, in the place of the copy the backup made of it before the
// first change: one rename on one file system, so the backup keeps the item
// itself (its modes, times, attributes; what was saved into it until that
// moment) and the account loses nothing unsaved. Where the backup has no
// real folder on the way (it holds a link there), the item was not there
// before the run, and is removed.
PutAside putAsideInto(const std::filesystem::path& backupURL);

// The stamp a run may use without touching an earlier backup: `stamp` itself
// when no backup directory of either kind and no snapshot file with it
// stands in `backupRoot`, else the first of "<stamp>-2", "<stamp>-3", ...
// for which none does. Anything at those names counts, a dangling link
// included. Install and restore backups so share one series of stamps, and
// each snapshot belongs to exactly one backup directory.
std::string unusedStamp(const std::filesystem::path& backupRoot, const std::string& accountID,
                        const std::string& stamp);

// Makes `backupRoot` (with its parents) private to its owner, 0700 even
// where an earlier run left it open, and returns the stamp of a new backup
// of `accountID` made now: the local time's stamp (stampFrom), made unused.
// Throws PlatformError.
std::string stampForNewBackup(const std::filesystem::path& backupRoot,
                              const std::string& accountID);

}  // namespace vesk::backup
