#include "restore/rollback.h"

#include <algorithm>
#include <set>

#include "backup/metadata_snapshot.h"
#include "backup/run_journal.h"
#include "core/log.h"
#include "deploy/install_filter.h"
#include "platform/directory.h"
#include "platform/durability.h"
#include "platform/file_system.h"
#include "platform/interruption.h"
#include "platform/platform_error.h"
#include "platform/tree_copy.h"
#include "restore/backup_catalog.h"
#include "restore/path_walk.h"
#include "restore/restore_plan.h"
#include "verify/install_verification.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;

BackupEntry entryFor(const fs::path& backupDirectory) {
  BackupEntry entry;
  entry.name = backupDirectory.filename().string();
  entry.path = backupDirectory;
  if (std::optional<backup::BackupName> parsed = backup::parseBackupDirectoryName(entry.name)) {
    entry.parsed = *parsed;
  }
  return entry;
}

// The paths of the record that the rollback has to do something about: what
// the run created, and what it took out or changed. An item still alike to
// the backup's copy was never reached (its folder may refuse any change).
std::vector<ChangedPath> pathsToPutBack(const fs::path& account, const fs::path& backupDirectory,
                                        const backup::BackupRunRecord& record) {
  const std::set<std::string> absent(record.absentBefore.begin(), record.absentBefore.end());
  WalkMemory inAccount(account);
  WalkMemory inBackup(backupDirectory);
  std::vector<ChangedPath> wanted;
  for (ChangedPath& change : changedPathsFromRecord(record.changed)) {
    if (absent.contains(change.path.relative())) {
      wanted.push_back(std::move(change));
      continue;
    }
    PathWalk saved = walkPath(inBackup, change.path);
    if (!saved.reachesItem(change.path)) continue;
    PathWalk standing = walkPath(inAccount, change.path);
    const std::string& name = change.path.rest.back();
    if (standing.reachesItem(change.path) &&
        platform::sameItem(*standing.directory, name, *saved.directory, name)) {
      continue;
    }
    wanted.push_back(std::move(change));
  }
  return wanted;
}

// The backup of a run that was rolled back holds nothing the account does
// not hold again: only its record stays, to say what happened.
void retireContent(const fs::path& backupDirectory) {
  for (const platform::DirectoryEntry& entry : platform::listDirectory(backupDirectory)) {
    if (entry.name == backup::kRunRecordName) continue;
    platform::removeItem(backupDirectory / entry.name);
  }
}

void removeSnapshot(const fs::path& backupDirectory) {
  std::optional<backup::BackupName> parsed =
      backup::parseBackupDirectoryName(backupDirectory.filename().string());
  if (!parsed) return;
  platform::removeItem(backupDirectory.parent_path() /
                       backup::snapshotFileName(parsed->accountID, parsed->stamp));
}

}  // namespace

std::vector<ChangedPath> changedPathsFromRecord(const std::vector<std::string>& relativePaths) {
  const std::string report = verify::installReportPath("").filename().string();
  std::vector<ChangedPath> changed;
  for (const std::string& relative : relativePaths) {
    std::vector<std::string_view> parts = deploy::pathComponents(relative);
    if (parts.empty()) continue;
    std::vector<std::string> components(parts.begin(), parts.end());
    if (components.size() == 1) {
      changed.push_back({{"", components},
                         components.front() == report ? PathRole::report : PathRole::packageFile});
      continue;
    }
    std::string base = components.front();
    components.erase(components.begin());
    bool whole = (base == "agents" || base == "skills") && components.size() == 1;
    changed.push_back({{std::move(base), std::move(components)},
                       whole ? PathRole::agentOrSkill : PathRole::packageFile});
  }
  return changed;
}

std::vector<std::string> absentPaths(const fs::path& account,
                                     const std::vector<ChangedPath>& changed) {
  std::vector<std::string> absent;
  WalkMemory inAccount(account);
  for (const ChangedPath& change : changed) {
    if (change.path.rest.empty()) continue;
    if (!walkPath(inAccount, change.path).reachesItem(change.path)) {
      absent.push_back(change.path.relative());
    }
  }
  return absent;
}

AppliedRestore rollBackRun(const fs::path& account, const fs::path& backupDirectory) {
  // A second Ctrl-C must not leave the account half put back.
  platform::InterruptionsHeld held;
  std::optional<backup::BackupRunRecord> record = backup::readBackupRunRecord(backupDirectory);
  if (!record) {
    throw platform::PlatformError("read run record", backupDirectory / backup::kRunRecordName,
                                  std::make_error_code(std::errc::invalid_argument));
  }
  AppliedRestore applied;
  try {
    const std::vector<ChangedPath> changed = pathsToPutBack(account, backupDirectory, *record);
    const BackupEntry entry = entryFor(backupDirectory);
    RestorePlan plan = planRestore(account, entry, changed);
    applied = applyPlan(account, entry, plan, changed, {}, PutBackBy::moving);
    applied.kept.insert(applied.kept.end(), plan.kept.begin(), plan.kept.end());
    // The folders the run made for agents and skills where there were none.
    for (const char* folder : {"agents", "skills"}) {
      if (std::find(record->absentBefore.begin(), record->absentBefore.end(), folder) ==
          record->absentBefore.end()) {
        continue;
      }
      if (std::optional<platform::Directory> root = platform::openDirectoryIfExists(account)) {
        if (platform::removeEmptyDirectory(*root, folder)) applied.foldersRemoved.push_back(folder);
      }
    }
    platform::syncFileSystemsOf({account, backupDirectory});
  } catch (...) {
    try {
      backup::setBackupRunOutcome(backupDirectory, backup::kOutcomeRollbackFailed);
    } catch (...) {
    }
    throw;
  }
  // The account is back, and for good. What is left is bookkeeping, and
  // none of it may turn that into a failure: the snapshot goes first (the
  // backup no longer reads as complete), then the content the account holds
  // again (room on a full disk), then the record says how the run ended.
  try {
    removeSnapshot(backupDirectory);
    if (applied.kept.empty() && record->kind == backup::BackupKind::restore) {
      // A restore's safety backup exists only to undo that restore: once it
      // is undone, nothing is left to record.
      platform::removeItem(backupDirectory);
      return applied;
    }
    if (applied.kept.empty()) retireContent(backupDirectory);
    backup::setBackupRunOutcome(backupDirectory, backup::kOutcomeRolledBack);
  } catch (const platform::PlatformError& error) {
    core::log(std::string("Backup not tidied after the rollback: ") + error.what());
  }
  return applied;
}

std::optional<fs::path> recoverUnfinishedRun(const fs::path& account, const fs::path& backupRoot,
                                             const std::string& accountID) {
  std::optional<backup::RunMarker> marker = backup::readRunMarker(backupRoot, accountID);
  if (!marker) return std::nullopt;
  const fs::path& backupDirectory = marker->backupDirectory;
  if (!marker->changing) {
    // It died while it made its backup: the account is as it was, and the
    // partial backup is no record of anything.
    core::log("Unfinished run found before its first change: removing its partial backup " +
              backupDirectory.string());
    removeSnapshot(backupDirectory);
    platform::removeItem(backupDirectory);
    backup::removeRunMarker(backupRoot, accountID);
    platform::syncFileSystemsOf({backupRoot});
    return backupDirectory;
  }
  core::log("Unfinished run found: putting account " + account.string() + " back from backup " +
            backupDirectory.string());
  AppliedRestore applied = rollBackRun(account, backupDirectory);
  backup::removeRunMarker(backupRoot, accountID);
  platform::syncFileSystemsOf({backupRoot});
  core::log("Rolled back the unfinished run: " + std::to_string(applied.putBack.size()) +
            " put back, " + std::to_string(applied.removed.size()) + " removed");
  return backupDirectory;
}

}  // namespace vesk::restore
