/*
 * Builds the catalog of backup directories under a backup root and answers questions about single
 * entries. listBackups parses each directory's name and fills a BackupEntry from its snapshot JSON
 * and its run record. It falls back to the directory's modification time for the creation time,
 * then sorts newest first. chooseBackup walks an account's sorted list, so that order decides
 * which backup "latest" picks. heldPaths and backupBytes read one entry's contents and size, and
 * give empty or partial results when listing or sizing fails.
 */
#include "restore/backup_catalog.h"

#include <algorithm>

#include "backup/metadata_snapshot.h"
#include "backup/run_journal.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/directory_walk.h"
#include "platform/file_system.h"
#include "platform/item_size.h"
#include "platform/json_file.h"
#include "platform/platform_error.h"
#include "platform/unicode.h"
#include "restore/restore_error.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;

// A missing key, a value that is not an array, and non-string elements all give nothing rather
// than an error; each name is stored in composed form, the form the set compares by.
std::set<std::string> namesIn(const nlohmann::json& snapshot, const char* key) {
  std::set<std::string> names;
  auto list = snapshot.find(key);
  if (list == snapshot.end() || !list->is_array()) return names;
  for (const nlohmann::json& name : *list) {
    if (name.is_string()) names.insert(platform::composedForm(name.get<std::string>()));
  }
  return names;
}

// Reads the snapshot that belongs to `entry`, if one stands there whole.
void readSnapshot(const fs::path& backupRoot, BackupEntry& entry) {
  fs::path file = backupRoot / backup::snapshotFileName(entry.parsed.accountID, entry.parsed.stamp);
  // Anything but a regular file leaves `snapshot` unset and `damaged` false, so the entry counts
  // as incomplete but not damaged.
  if (platform::entryKindAt(file) != platform::EntryKind::regularFile) return;
  nlohmann::json snapshot;
  try {
    snapshot = platform::parseJson(platform::readFile(file), file);
  } catch (const platform::PlatformError&) {
    entry.damaged = true;
    return;
  }
  if (!snapshot.is_object()) {
    entry.damaged = true;
    return;
  }
  // Set only after the file parses as an object, which is all complete() checks about the
  // snapshot.
  entry.snapshot = file;
  if (auto created = snapshot.find("created_at");
      created != snapshot.end() && created->is_string()) {
    entry.createdAt = created->get<std::string>();
  }
  entry.foreignAgents = namesIn(snapshot, "non_vesk_agents");
  entry.foreignSkills = namesIn(snapshot, "non_vesk_skills");
}

// createdAt compares as text, which matches time order for ISO 8601 UTC values of one format. Ties
// fall to stamp length, then stamp, then name. With stamps "S-2" and "S-10" in one second, "S-10"
// is longer and sorts first, although "S-2" > "S-10" as text.
bool newerFirst(const BackupEntry& a, const BackupEntry& b) {
  if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  if (a.parsed.stamp.size() != b.parsed.stamp.size()) {
    return a.parsed.stamp.size() > b.parsed.stamp.size();
  }
  if (a.parsed.stamp != b.parsed.stamp) return a.parsed.stamp > b.parsed.stamp;
  return a.name < b.name;
}

}  // namespace

std::vector<BackupEntry> listBackups(const fs::path& backupRoot,
                                     const std::optional<std::string>& accountID) {
  std::vector<BackupEntry> backups;
  // A missing root is an empty list; a failure to list an existing root propagates.
  if (!platform::directoryExists(backupRoot)) return backups;
  for (const platform::DirectoryEntry& item : platform::listDirectory(backupRoot)) {
    // A link or a file under a backup's name is nothing the tools made.
    if (!item.isDirectory.value_or(false)) continue;
    std::optional<backup::BackupName> parsed = backup::parseBackupDirectoryName(item.name);
    // Names that are not backup names, and other accounts' backups when an account is given, are
    // skipped.
    if (!parsed || (accountID && parsed->accountID != *accountID)) continue;
    BackupEntry entry;
    entry.name = item.name;
    entry.path = backupRoot / item.name;
    entry.parsed = *parsed;
    readSnapshot(backupRoot, entry);
    if (std::optional<backup::BackupRunRecord> record = backup::readBackupRunRecord(entry.path)) {
      entry.outcome = record->outcome;
    }
    // Only when the snapshot gave no created_at; an unreadable time leaves it empty, which sorts
    // after every non-empty time.
    if (entry.createdAt.empty()) {
      std::optional<platform::TimePoint> modified = platform::modificationTime(entry.path);
      if (modified) entry.createdAt = platform::iso8601(*modified);
    }
    backups.push_back(std::move(entry));
  }
  std::sort(backups.begin(), backups.end(), newerFirst);
  return backups;
}

// A backup folder that cannot be listed yields an empty list.
std::vector<std::string> heldPaths(const BackupEntry& backup) {
  std::vector<std::string> held;
  std::vector<std::string> topLevel;
  try {
    for (const platform::DirectoryEntry& entry : platform::listDirectory(backup.path)) {
      topLevel.push_back(entry.name);
    }
  } catch (const platform::PlatformError&) {
    return held;
  }
  for (const std::string& name : platform::sortedByComposedForm(topLevel)) {
    // The backup's own record of its run is nothing of the account's.
    if (name == backup::kRunRecordName) continue;
    // agents and skills are listed one level deeper only when they are real directories; a link or
    // file under those names is held by its own name.
    bool expand = (name == "agents" || name == "skills") &&
                  platform::entryKindAt(backup.path / name) == platform::EntryKind::directory;
    if (!expand) {
      held.push_back(name);
      continue;
    }
    // An agents/ or skills/ folder that cannot be listed adds nothing, while the other top-level
    // entries stay.
    std::vector<std::string> inner;
    try {
      for (const platform::DirectoryEntry& entry : platform::listDirectory(backup.path / name)) {
        inner.push_back(entry.name);
      }
    } catch (const platform::PlatformError&) {
    }
    for (const std::string& entry : platform::sortedByComposedForm(inner))
      held.push_back(name + "/" + entry);
  }
  return held;
}

std::uint64_t backupBytes(const BackupEntry& backup) {
  std::uint64_t bytes = 0;
  try {
    // Both items are sized by name through the backup root's open directory, the snapshot lying
    // beside the backup folder. A platform failure keeps whatever was already counted, possibly 0.
    platform::Directory root = platform::openDirectory(backup.path.parent_path());
    bytes += platform::itemSizeIn(root, backup.name).bytes;
    if (backup.snapshot) {
      bytes += platform::itemSizeIn(root, backup.snapshot->filename().string()).bytes;
    }
  } catch (const platform::PlatformError&) {
  }
  return bytes;
}

// Relies on `backups` being newest first, so the first complete install entry is the newest.
const BackupEntry& chooseBackup(const std::vector<BackupEntry>& backups,
                                const std::string& accountID, const BackupChoice& choice) {
  const std::string shown = platform::visibleForm(accountID);
  if (choice.latest) {
    for (const BackupEntry& backup : backups) {
      if (backup.parsed.kind == backup::BackupKind::install && backup.complete()) return backup;
    }
    throw RestoreError("account " + shown + " has no complete backup made by an install");
  }
  for (const BackupEntry& backup : backups) {
    if (backup.name != choice.name) continue;
    // Checked in this order so the refusal names the most specific cause. For example, an outcome
    // of "running" with its snapshot present gives the recover message rather than "incomplete".
    if (backup.outcome == backup::kOutcomeRolledBack) {
      throw RestoreError("backup " + platform::visibleForm(choice.name) +
                         " belongs to a run that was rolled back: the account already is as it "
                         "was before that run");
    }
    if (backup.outcome && !backup.complete() && backup.snapshot) {
      throw RestoreError("backup " + platform::visibleForm(choice.name) +
                         " belongs to a run that did not end (run 'vesk-restore recover' first)");
    }
    if (!backup.complete()) {
      throw RestoreError("backup " + platform::visibleForm(choice.name) +
                         " is incomplete (no snapshot): the run that made it stopped before it "
                         "had saved everything, so it cannot tell what the account held");
    }
    return backup;
  }
  // Reached when no entry's name equals `choice.name` exactly.
  throw RestoreError("account " + shown + " has no backup named " +
                     platform::visibleForm(choice.name) + " (see 'vesk-restore list')");
}

}  // namespace vesk::restore
