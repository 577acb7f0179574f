#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "restore/backup_catalog.h"
#include "restore/restore_apply.h"
#include "restore/restore_plan.h"

namespace vesk::restore {

// Where the tool writes its results and its errors.
struct Streams {
  std::ostream& out;
  std::ostream& err;
};

// "512 B", "1.5 KiB", "12.3 MiB", "1.2 GiB".
std::string formatBytes(std::uint64_t bytes);

// `text` quoted for a shell when it needs to be: in single quotes, each
// single quote written as '\''; text that does not print as it is (see
// platform::visibleForm) as $'...' with its characters escaped.
std::string shellQuoted(const std::string& text);

// A backup with what 'list' tells of it.
struct ListedBackup {
  BackupEntry entry;
  std::vector<std::string> paths;
  std::uint64_t bytes = 0;
};

ListedBackup describeBackup(const BackupEntry& entry);

void printBackupList(const std::vector<ListedBackup>& backups, bool json, std::ostream& out);

// One restore as the tool tells it: the plan, and what became of it.
struct RestoreReport {
  std::string accountID;
  BackupEntry backup;
  RestorePlan plan;
  enum class Outcome { planned, declined, restored } outcome = Outcome::planned;
  std::optional<std::filesystem::path> safetyBackup;
  std::optional<AppliedRestore> applied;
};

// The plan, as a person reads it before confirming.
void printRestorePlan(const RestoreReport& report, std::ostream& out);
// The outcome after the plan: text lines, or (with `json`) the plan and
// the outcome as one JSON object.
void printRestoreOutcome(const RestoreReport& report, bool json, std::ostream& out);

struct PruneReport {
  std::string accountID;
  std::int64_t keep = 0;
  bool dryRun = false;
  std::vector<ListedBackup> kept;
  std::vector<ListedBackup> deleted;
};

void printPruneReport(const PruneReport& report, bool json, std::ostream& out);

}  // namespace vesk::restore
