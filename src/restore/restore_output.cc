/*
 * Renders backup lists, restore plans, restore outcomes and prune reports either as text for a
 * person or as JSON, and holds the shared formatting of byte counts and shell quoting. Every name
 * or path in the text output passes through visibleForm, so unprintable characters show escaped,
 * while JSON carries the raw strings. printRestorePlan shows a plan before it runs and
 * printRestoreOutcome the result after, merging the paths kept at planning with those kept while
 * applying.
 */
#include "restore/restore_output.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/json_file.h"
#include "platform/unicode.h"

namespace vesk::restore {
namespace {

using nlohmann::json;

// Any kind other than install is named restore.
std::string kindName(backup::BackupKind kind) {
  return kind == backup::BackupKind::install ? "install" : "restore";
}

// A name or path as the text output shows it: as it is when it prints,
// else quoted with escapes.
std::string shown(const std::string& text) { return platform::visibleForm(text); }

// Keeps plan order and looks only at plan.steps, never at afterEmptying.
std::vector<PlannedStep> stepsOf(const RestorePlan& plan, StepKind kind) {
  std::vector<PlannedStep> steps;
  for (const PlannedStep& step : plan.steps) {
    if (step.kind == kind) steps.push_back(step);
  }
  return steps;
}

// Each step becomes {"path": relative path, "bytes": size}; no steps give [].
json pathsWithBytes(const std::vector<PlannedStep>& steps) {
  json list = json::array();
  for (const PlannedStep& step : steps) {
    list.push_back({{"path", step.path.relative()}, {"bytes", step.bytes}});
  }
  return list;
}

json keptPaths(const std::vector<KeptPath>& kept) {
  json list = json::array();
  for (const KeptPath& path : kept) list.push_back({{"path", path.path}, {"reason", path.reason}});
  return list;
}

// Prints nothing, not even the title, when there are no steps; otherwise a header with count and
// summed size, e.g. "Put back (2, 1.5 KiB):" for steps of 512 and 1024 bytes, then one indented
// line per path.
void printSteps(const std::string& title, const std::vector<PlannedStep>& steps,
                std::ostream& out) {
  if (steps.empty()) return;
  std::uint64_t total = 0;
  for (const PlannedStep& step : steps) total += step.bytes;
  out << title << " (" << steps.size() << ", " << formatBytes(total) << "):\n";
  for (const PlannedStep& step : steps) {
    out << "  " << shown(step.path.relative()) << "  " << formatBytes(step.bytes) << "\n";
  }
}

// Silent when nothing was kept.
void printKept(const std::vector<KeptPath>& kept, std::ostream& out) {
  if (kept.empty()) return;
  out << "Left as they are (" << kept.size() << "):\n";
  for (const KeptPath& path : kept) out << "  " << shown(path.path) << ": " << path.reason << "\n";
}

// A missing snapshot or outcome becomes JSON null rather than an absent key, so every backup
// object has the same keys.
json backupJson(const ListedBackup& backup) {
  const BackupEntry& entry = backup.entry;
  return {
      {"name", entry.name},
      {"path", entry.path.string()},
      {"account_id", entry.parsed.accountID},
      {"kind", kindName(entry.parsed.kind)},
      {"stamp", entry.parsed.stamp},
      {"created_at", entry.createdAt},
      {"bytes", backup.bytes},
      {"complete", entry.complete()},
      {"snapshot", entry.snapshot ? json(entry.snapshot->string()) : json(nullptr)},
      {"damaged", entry.damaged},
      {"outcome", entry.outcome ? json(*entry.outcome) : json(nullptr)},
      {"paths", backup.paths},
  };
}

// Checked in order of precedence: damaged wins over a missing snapshot, which wins over a run that
// did not complete.
std::string snapshotState(const BackupEntry& entry) {
  if (entry.damaged) return "snapshot: damaged (it cannot be read; the backup is kept)";
  if (!entry.snapshot) return "snapshot: none (incomplete: it cannot be restored)";
  if (!entry.complete()) return "snapshot: yes (but its run did not install or restore)";
  return "snapshot: yes";
}

// How the run that made the backup ended, as its record tells it.
std::string outcomeText(const BackupEntry& entry) {
  if (!entry.outcome) return "no record (made before backups kept one)";
  const std::string& outcome = *entry.outcome;
  if (outcome == "installed") return "installed";
  if (outcome == "restored") return "restored";
  if (outcome == "rolled_back") return "rolled back (the account was put back as it was before)";
  if (outcome == "rollback_failed") {
    return "failed, not put back yet (see 'vesk-restore recover')";
  }
  if (outcome == "running") return "did not end (see 'vesk-restore recover')";
  // Any other outcome string is shown escaped as it stands.
  return shown(outcome);
}

// "9 agents, 36 skills, bindings, manuals, manifest.json"
std::string heldSummary(const std::vector<std::string>& paths) {
  // Paths under agents/ and skills/ are only counted, and every other path is listed by name in
  // order; e.g. agents/a, agents/b, skills/x and manifest.json give "2 agents, 1 skill,
  // manifest.json".
  size_t agents = 0;
  size_t skills = 0;
  std::string others;
  for (const std::string& path : paths) {
    if (path.starts_with("agents/")) {
      ++agents;
    } else if (path.starts_with("skills/")) {
      ++skills;
    } else {
      others += (others.empty() ? "" : ", ") + shown(path);
    }
  }
  std::string summary;
  // Puts a comma before every part but the first.
  auto add = [&](const std::string& part) { summary += (summary.empty() ? "" : ", ") + part; };
  if (agents > 0) add(std::to_string(agents) + (agents == 1 ? " agent" : " agents"));
  if (skills > 0) add(std::to_string(skills) + (skills == 1 ? " skill" : " skills"));
  if (!others.empty()) add(others);
  return summary.empty() ? "nothing" : summary;
}

// Needs report.safetyBackup to be set; the safety backup is named by its directory name, and both
// values are quoted for pasting into a shell.
std::string undoCommand(const RestoreReport& report) {
  return "vesk-restore restore --account " + shellQuoted(report.accountID) + " --backup " +
         shellQuoted(report.safetyBackup->filename().string());
}

}  // namespace

// Below 1024 bytes prints whole bytes; otherwise it divides by 1024 until the value is under 1024
// or the unit is TiB, with one decimal. 3145728 gives "3.0 MiB", while 1048575 stays in KiB and
// rounds to "1024.0 KiB".
std::string formatBytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const std::array<const char*, 4> units = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < units.size()) {
    value /= 1024;
    ++unit;
  }
  // Large enough for the widest result: 2^64 bytes is 16777216 TiB, "16777216.0 TiB" with its
  // terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

// Returns a spelling a POSIX shell reads back as the same string, choosing among $'...', bare text
// and single quotes.
std::string shellQuoted(const std::string& text) {
  std::string shown = platform::visibleForm(text);
  // The first and last characters of visibleForm's result are dropped as its quotes and the inside
  // is kept with its escapes, only single quotes being escaped again for $'...'.
  if (!text.empty() && shown != text) {
    // Spelled with the escapes of the shell's $'...': the terminal shows
    // only printing characters, and the shell still reads the very text.
    std::string spelled = "$'";
    for (char c : std::string_view(shown).substr(1, shown.size() - 2)) {
      spelled += c == '\'' ? std::string("\\'") : std::string(1, c);
    }
    return spelled + "'";
  }
  // An empty string is never plain, so it falls to the quoted form and prints as ''.
  bool plain = !text.empty();
  for (char c : text) {
    // Bytes of 0x80 and above count as safe, so names with non-ASCII letters print unquoted.
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '/' || c == ':' || c == '+' ||
                static_cast<unsigned char>(c) >= 0x80;
    plain = plain && safe;
  }
  if (plain) return text;
  std::string quoted = "'";
  // Each single quote closes the quote, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Computes the held paths and total size once, so that both the text and the JSON printing reuse
// them.
ListedBackup describeBackup(const BackupEntry& entry) {
  return {entry, heldPaths(entry), backupBytes(entry)};
}

// The total is summed before the branch, so JSON gets total_bytes (0) even for an empty list,
// where the text prints "No backups." instead.
void printBackupList(const std::vector<ListedBackup>& backups, bool json, std::ostream& out) {
  std::uint64_t total = 0;
  for (const ListedBackup& backup : backups) total += backup.bytes;
  if (json) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedBackup& backup : backups) list.push_back(backupJson(backup));
    out << platform::serializeJson({{"backups", list}, {"total_bytes", total}}) << "\n";
    return;
  }
  if (backups.empty()) {
    out << "No backups.\n";
    return;
  }
  for (const ListedBackup& backup : backups) {
    const BackupEntry& entry = backup.entry;
    out << shown(entry.name) << "\n"
        << "  account " << shown(entry.parsed.accountID) << ", " << kindName(entry.parsed.kind)
        << " backup, made " << shown(entry.createdAt) << ", " << formatBytes(backup.bytes) << ", "
        << snapshotState(entry) << "\n"
        << "  run: " << outcomeText(entry) << "\n"
        << "  holds: " << heldSummary(backup.paths) << "\n";
  }
  out << backups.size() << (backups.size() == 1 ? " backup, " : " backups, ") << formatBytes(total)
      << " in all.\n";
}

// Shows only the plan, before anything changes; the note on the install's folders appears only
// when there is something to do and the plan names such folders.
void printRestorePlan(const RestoreReport& report, std::ostream& out) {
  const RestorePlan& plan = report.plan;
  out << "Restore of account " << shown(report.accountID) << " from backup "
      << shown(report.backup.name) << " (" << kindName(report.backup.parsed.kind)
      << " backup, made " << shown(report.backup.createdAt) << ")\n";
  printSteps("Put back", stepsOf(plan, StepKind::putBack), out);
  printSteps("Remove", stepsOf(plan, StepKind::remove), out);
  printSteps("Put back where the install's folder is left empty", plan.afterEmptying, out);
  printKept(plan.kept, out);
  if (plan.steps.empty() && plan.afterEmptying.empty()) {
    out << "Nothing to put back or remove.\n";
  } else if (!plan.foldersIfEmpty.empty()) {
    out << "Folders the install made are removed where they are left empty.\n";
  }
}

void printRestoreOutcome(const RestoreReport& report, bool json, std::ostream& out) {
  using Outcome = RestoreReport::Outcome;
  if (json) {
    // Paths kept at planning come first, then those kept while applying; a report with no applied
    // result leaves folders_removed as [].
    std::vector<KeptPath> kept = report.plan.kept;
    nlohmann::json foldersRemoved = nlohmann::json::array();
    if (report.applied) {
      kept.insert(kept.end(), report.applied->kept.begin(), report.applied->kept.end());
      foldersRemoved = report.applied->foldersRemoved;
    }
    // Any outcome other than restored or declined is written as planned.
    const char* outcome = report.outcome == Outcome::restored   ? "restored"
                          : report.outcome == Outcome::declined ? "declined"
                                                                : "planned";
    nlohmann::json result = {
        {"account_id", report.accountID},
        {"backup", report.backup.name},
        {"backup_kind", kindName(report.backup.parsed.kind)},
        {"outcome", outcome},
        {"put_back", pathsWithBytes(stepsOf(report.plan, StepKind::putBack))},
        {"removed", pathsWithBytes(stepsOf(report.plan, StepKind::remove))},
        {"put_back_once_emptied", pathsWithBytes(report.plan.afterEmptying)},
        {"kept", keptPaths(kept)},
        {"folders_removed", foldersRemoved},
        {"safety_backup", report.safetyBackup ? nlohmann::json(report.safetyBackup->string())
                                              : nlohmann::json(nullptr)},
    };
    out << platform::serializeJson(result) << "\n";
    return;
  }
  // Only a restored outcome goes on past this switch, so report.applied is read only then and must
  // be set for it.
  switch (report.outcome) {
    case Outcome::planned:
      out << "Dry run: nothing was changed.\n";
      return;
    case Outcome::declined:
      return;
    case Outcome::restored:
      break;
  }
  const AppliedRestore& applied = *report.applied;
  printKept(applied.kept, out);
  if (report.safetyBackup) {
    out << "Safety backup: " << shown(report.safetyBackup->string()) << "\n"
        << "  (undo this restore with: " << undoCommand(report) << ")\n";
  }
  // With no safety backup and nothing put back or removed, the account already matched; removed
  // folders alone do not count as a change.
  if (!report.safetyBackup && applied.putBack.empty() && applied.removed.empty()) {
    out << "Account " << shown(report.accountID) << " already is as backup "
        << shown(report.backup.name) << " recorded it.\n";
    return;
  }
  out << "Restored account " << shown(report.accountID) << " from " << shown(report.backup.name)
      << ": " << applied.putBack.size() << " put back, " << applied.removed.size() << " removed, "
      << applied.foldersRemoved.size() << " empty folders removed.\n";
}

// Sums only the deleted backups, so a dry run reports what would be freed.
void printPruneReport(const PruneReport& report, bool json, std::ostream& out) {
  std::uint64_t freed = 0;
  for (const ListedBackup& backup : report.deleted) freed += backup.bytes;
  if (json) {
    nlohmann::json kept = nlohmann::json::array();
    nlohmann::json deleted = nlohmann::json::array();
    for (const ListedBackup& backup : report.kept) kept.push_back(backup.entry.name);
    for (const ListedBackup& backup : report.deleted) {
      deleted.push_back({{"name", backup.entry.name}, {"bytes", backup.bytes}});
    }
    out << platform::serializeJson({{"account_id", report.accountID},
                                    {"dry_run", report.dryRun},
                                    {"kept", kept},
                                    {"deleted", deleted},
                                    {"bytes_freed", freed}})
        << "\n";
    return;
  }
  // The count shown is keep capped at the number of backups kept, e.g. keep 10 with 3 backups
  // prints "newest 3 of 3".
  out << "Account " << shown(report.accountID) << ": keeping the newest "
      << std::min<size_t>(static_cast<size_t>(report.keep), report.kept.size()) << " of "
      << report.kept.size() + report.deleted.size() << " backups.\n";
  for (const ListedBackup& backup : report.kept)
    out << "  keep    " << shown(backup.entry.name) << "\n";
  for (const ListedBackup& backup : report.deleted) {
    out << (report.dryRun ? "  would delete  " : "  deleted  ") << shown(backup.entry.name) << "  "
        << formatBytes(backup.bytes) << "\n";
  }
  out << (report.dryRun ? "Dry run: nothing was deleted; " : "") << formatBytes(freed)
      << (report.dryRun ? " would be freed.\n" : " freed.\n");
}

}  // namespace vesk::restore
