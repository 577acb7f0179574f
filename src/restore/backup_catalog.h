#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_names.h"

namespace vesk::restore {

// One backup directory in the backup root, as its name and its snapshot
// describe it.
struct BackupEntry {
  std::string name;  // the directory's name in the backup root
  std::filesystem::path path;
  backup::BackupName parsed;
  // Its snapshot, <account>-non-vesk-snapshot-<stamp>.json, when one that
  // parses as a JSON object stands beside it. A backup is written before
  // its snapshot, so one without is incomplete.
  std::optional<std::filesystem::path> snapshot;
  // UTC, ISO 8601: the snapshot's "created_at", else the directory's
  // modification time.
  std::string createdAt;
  // The agents and skills the snapshot names as the merchant's own.
  std::set<std::string> foreignAgents;
  std::set<std::string> foreignSkills;

  // A snapshot file stands beside it but cannot be read (cut short or
  // emptied by a power loss, say): the backup is kept, and shown damaged.
  bool damaged = false;
  // How the run that made it ended, from the backup's own record: "running"
  // (not yet, or never: it died), "installed", "restored", "rolled_back",
  // "rollback_failed". None for a backup made before backups kept a record.
  std::optional<std::string> outcome;

  // Whether it holds a state the account really had, whole: its snapshot
  // stands, and the run that made it was not rolled back or left unended.
  bool complete() const {
    return snapshot.has_value() && (!outcome || *outcome == "installed" || *outcome == "restored");
  }
};

// The backups in `backupRoot`: its directories (not links) whose names are
// backup names, of `accountID` only when given, newest first: by creation
// time, then, within one second, by stamp (a run that found its stamp taken
// appended "-2", "-3", ..., so the longer stamp is the later one). Empty
// when the root does not exist. Throws PlatformError when it cannot be
// listed.
std::vector<BackupEntry> listBackups(const std::filesystem::path& backupRoot,
                                     const std::optional<std::string>& accountID);

// The paths `backup` holds, relative to the account: "agents/<name>" and
// "skills/<name>" for what its agents/ and skills/ hold, and every other
// top-level entry by name, each sorted by code point of its composed form.
std::vector<std::string> heldPaths(const BackupEntry& backup);

// The bytes of `backup`'s files at any depth and of its snapshot.
std::uint64_t backupBytes(const BackupEntry& backup);

// Which backup a restore uses: the newest complete install backup, or the
// one named.
struct BackupChoice {
  bool latest = false;
  std::string name;
};

// `choice` among `backups` (listBackups of one account). Throws
// RestoreError when there is no complete install backup for --latest, when
// the name is not one of the account's backups (another account's, or no
// backup's), or when the backup is incomplete.
const BackupEntry& chooseBackup(const std::vector<BackupEntry>& backups,
                                const std::string& accountID, const BackupChoice& choice);

}  // namespace vesk::restore
