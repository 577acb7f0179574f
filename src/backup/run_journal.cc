/*
 * Persists two JSON files that let an interrupted run be undone: the run record inside a backup
 * directory, and the unfinished-run mark beside it in the backup root. The record is written
 * whole, read back with every field checked, and rewritten to change only its outcome. The mark
 * stores just the backup's directory name. Reading the mark joins that name back onto the backup
 * root once it is checked to name a backup of the same account.
 */
#include "backup/run_journal.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/directory_walk.h"
#include "platform/file_system.h"
#include "platform/json_file.h"
#include "platform/platform_error.h"

namespace vesk::backup {
namespace {

namespace fs = std::filesystem;

// An absent value is written as JSON null, which textIn reads back as none, so the optional fields
// round-trip.
nlohmann::json optionalText(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// A missing key and a value of another type both give none.
std::optional<std::string> textIn(const nlohmann::json& object, const char* key) {
  auto value = object.find(key);
  if (value == object.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Appends rather than replaces. Returns false on a missing key, a non-array or any non-string
// item, and items read before that stay appended, so the caller drops the whole record then.
bool textsIn(const nlohmann::json& object, const char* key, std::vector<std::string>& into) {
  auto list = object.find(key);
  if (list == object.end() || !list->is_array()) return false;
  for (const nlohmann::json& item : *list) {
    if (!item.is_string()) return false;
    into.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

void writeBackupRunRecord(const fs::path& backupDirectory, const BackupRunRecord& record) {
  nlohmann::json json = {
      {"kind", record.kind == BackupKind::install ? "install" : "restore"},
      {"package_version", optionalText(record.packageVersion)},
      {"manifest_sha256", optionalText(record.manifestSHA256)},
      {"created_at", record.createdAt},
      {"outcome", record.outcome},
      {"changed", record.changed},
      {"absent_before", record.absentBefore},
  };
  platform::writeJsonAtomically(backupDirectory / kRunRecordName, json);
}

std::optional<BackupRunRecord> readBackupRunRecord(const fs::path& backupDirectory) {
  nlohmann::json json;
  try {
    fs::path file = backupDirectory / kRunRecordName;
    // Anything but a regular file at the name, and any read or parse failure, counts as no record.
    if (platform::entryKindAt(file) != platform::EntryKind::regularFile) return std::nullopt;
    json = platform::parseJson(platform::readFile(file), file);
  } catch (const platform::PlatformError&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  BackupRunRecord record;
  std::optional<std::string> kind = textIn(json, "kind");
  std::optional<std::string> outcome = textIn(json, "outcome");
  // Kind and outcome must be present, with kind one of the two words; created_at may be missing
  // and then reads as empty.
  if (!kind || (*kind != "install" && *kind != "restore") || !outcome) return std::nullopt;
  record.kind = *kind == "install" ? BackupKind::install : BackupKind::restore;
  record.outcome = *outcome;
  record.packageVersion = textIn(json, "package_version");
  record.manifestSHA256 = textIn(json, "manifest_sha256");
  record.createdAt = textIn(json, "created_at").value_or("");
  if (!textsIn(json, "changed", record.changed) ||
      !textsIn(json, "absent_before", record.absentBefore)) {
    return std::nullopt;
  }
  return record;
}

void setBackupRunOutcome(const fs::path& backupDirectory, const std::string& outcome) {
  std::optional<BackupRunRecord> record = readBackupRunRecord(backupDirectory);
  // Without a readable record there is nothing to keep, so the call fails rather than write a new
  // one.
  if (!record) {
    throw platform::PlatformError("read run record", backupDirectory / kRunRecordName,
                                  std::make_error_code(std::errc::invalid_argument));
  }
  record->outcome = outcome;
  writeBackupRunRecord(backupDirectory, *record);
}

fs::path runMarkerPath(const fs::path& backupRoot, const std::string& accountID) {
  return backupRoot / (accountID + "-vesk-unfinished-run.json");
}

void writeRunMarker(const fs::path& backupRoot, const std::string& accountID,
                    const fs::path& backupDirectory, bool changing) {
  // Only the backup's directory name is stored; readRunMarker joins it back onto backupRoot.
  platform::writeJsonAtomically(runMarkerPath(backupRoot, accountID),
                                {{"account_id", accountID},
                                 {"backup", backupDirectory.filename().string()},
                                 {"changing", changing}});
}

std::optional<RunMarker> readRunMarker(const fs::path& backupRoot, const std::string& accountID) {
  fs::path marker = runMarkerPath(backupRoot, accountID);
  if (!platform::entryExists(marker)) return std::nullopt;
  nlohmann::json json = platform::parseJson(platform::readFile(marker), marker);
  std::optional<std::string> name = json.is_object() ? textIn(json, "backup") : std::nullopt;
  std::optional<BackupName> parsed =
      name ? parseBackupDirectoryName(*name) : std::optional<BackupName>();
  // The name must parse as a backup directory of this very account and carry no directory part, so
  // the mark cannot lead outside backupRoot.
  if (!parsed || parsed->accountID != accountID || fs::path(*name).filename() != *name) {
    throw platform::PlatformError("read unfinished-run mark", marker,
                                  std::make_error_code(std::errc::invalid_argument));
  }
  auto changing = json.find("changing");
  // A missing or non-boolean "changing" counts as true, so a mark in doubt still puts the account
  // back.
  return RunMarker{backupRoot / *name,
                   changing == json.end() || !changing->is_boolean() || changing->get<bool>()};
}

void removeRunMarker(const fs::path& backupRoot, const std::string& accountID) {
  platform::removeItem(runMarkerPath(backupRoot, accountID));
}

}  // namespace vesk::backup
