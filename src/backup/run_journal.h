#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_names.h"

namespace vesk::backup {

// The record a backup carries of the run that made it, in the backup
// directory as kRunRecordName. Written before the run's first change to the
// account and before the backup's snapshot, and again when the run ends: it
// says what the run was, how it ended, and exactly which paths it changes,
// which is what putting the account back after the run needs.
struct BackupRunRecord {
  BackupKind kind = BackupKind::install;
  std::optional<std::string> packageVersion;
  std::optional<std::string> manifestSHA256;
  std::string createdAt;  // UTC, to the microsecond
  // "running" until the run ends, then "installed" or "restored",
  // "rolled_back", or "rollback_failed".
  std::string outcome = "running";
  // Every path the run replaces, creates or removes, relative to the
  // account ("/"-separated), in the order the restore's plan takes them.
  std::vector<std::string> changed;
  // Those of `changed` where the account held nothing before the run.
  std::vector<std::string> absentBefore;
};

// The record's file name in a backup directory. Hidden: the package can own
// no such name, as the install never copies a hidden entry.
inline constexpr const char* kRunRecordName = ".vesk-run-record.json";

// The outcome words.
inline constexpr const char* kOutcomeRunning = "running";
inline constexpr const char* kOutcomeRolledBack = "rolled_back";
inline constexpr const char* kOutcomeRollbackFailed = "rollback_failed";

// Writes `record` into `backupDirectory` atomically (pretty-printed, keys
// sorted), replacing an earlier one. Throws PlatformError.
void writeBackupRunRecord(const std::filesystem::path& backupDirectory,
                          const BackupRunRecord& record);

// The record in `backupDirectory`; none when there is none (a backup made
// before backups carried one) or it cannot be read as one. Never throws.
std::optional<BackupRunRecord> readBackupRunRecord(const std::filesystem::path& backupDirectory);

// Sets the record's outcome in `backupDirectory`, keeping the rest. Throws
// PlatformError.
void setBackupRunOutcome(const std::filesystem::path& backupDirectory, const std::string& outcome);

// The mark a run leaves in the backup root while it may have changed an
// account and not yet ended: "<accountID>-vesk-unfinished-run.json",
// naming the run's backup. Whoever takes the account's lock next and finds
// it puts the account back from that backup first.
std::filesystem::path runMarkerPath(const std::filesystem::path& backupRoot,
                                    const std::string& accountID);

// Writes the mark for the run whose backup is `backupDirectory` (in
// `backupRoot`), atomically: first, with `changing` false, before the
// backup is begun (a run that dies then changed nothing, and its partial
// backup goes), then, with `changing` true, once the backup and its record
// are complete, before the first change. Throws PlatformError.
void writeRunMarker(const std::filesystem::path& backupRoot, const std::string& accountID,
                    const std::filesystem::path& backupDirectory, bool changing);

struct RunMarker {
  std::filesystem::path backupDirectory;
  bool changing = false;
};

// The mark in `backupRoot` for `accountID`; none when there is no mark. A
// mark that cannot be read, or names no backup of this account, throws
// PlatformError: a run that died must not be passed over.
std::optional<RunMarker> readRunMarker(const std::filesystem::path& backupRoot,
                                       const std::string& accountID);

// Removes the mark. Throws PlatformError.
void removeRunMarker(const std::filesystem::path& backupRoot, const std::string& accountID);

}  // namespace vesk::backup
