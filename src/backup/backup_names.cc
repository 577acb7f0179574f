/*
 * Builds and parses the names of backup directories under backupRootFor: account id, then a marker
 * for the backup's kind, then a stamp. stampFrom removes slashes, colons and spaces from a
 * localized date and time so the stamp is one path component, and parseBackupDirectoryName splits
 * a name back into its three parts.
 */
#include "backup/backup_names.h"

#include "platform/text.h"

namespace vesk::backup {
namespace {

constexpr std::string_view kInstallMarker = "-vesk-before-zovizod-";
constexpr std::string_view kRestoreMarker = "-vesk-before-restore-";

std::string_view markerOf(BackupKind kind) {
  return kind == BackupKind::install ? kInstallMarker : kRestoreMarker;
}

}  // namespace

std::filesystem::path backupRootFor(const std::filesystem::path& home) {
  return home / ".korvo" / "vesk-install-backups";
}

std::string stampFrom(const std::string& localizedDateTime) {
  // Example: "1/2 3:4" becomes "1-2-34".
  std::string stamp = platform::replacingOccurrences(localizedDateTime, "/", "-");
  stamp = platform::replacingOccurrences(stamp, ":", "");
  return platform::replacingOccurrences(stamp, " ", "-");
}

std::string backupDirectoryName(const std::string& accountID, const std::string& stamp,
                                BackupKind kind) {
  return accountID + std::string(markerOf(kind)) + stamp;
}

std::optional<BackupName> parseBackupDirectoryName(std::string_view name) {
  std::optional<BackupName> parsed;
  size_t splitAt = std::string_view::npos;
  for (BackupKind kind : {BackupKind::install, BackupKind::restore}) {
    // Each marker is searched from the end; when both occur, the one that starts later wins, so an
    // account id holding the other marker stays whole.
    size_t at = name.rfind(markerOf(kind));
    if (at == std::string_view::npos || (splitAt != std::string_view::npos && at < splitAt)) {
      continue;
    }
    splitAt = at;
    std::string_view stamp = name.substr(at + markerOf(kind).size());
    parsed = BackupName{std::string(name.substr(0, at)), kind, std::string(stamp)};
  }
  // A name whose account id or stamp would be empty is rejected.
  if (!parsed || parsed->accountID.empty() || parsed->stamp.empty()) return std::nullopt;
  return parsed;
}

}  // namespace vesk::backup
