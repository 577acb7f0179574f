#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::backup {

// What made a backup: an install, before it replaced the package's paths,
// or a restore, before it put an earlier backup's paths back.
enum class BackupKind { install, restore };

// <home>/.korvo/vesk-install-backups
std::filesystem::path backupRootFor(const std::filesystem::path& home);

// The stamp of a run from its localized date and time: "/" turned into
// "-", ":" dropped and " " turned into "-".
std::string stampFrom(const std::string& localizedDateTime);

// "<accountID>-vesk-before-zovizod-<stamp>" for an install's backup,
// "<accountID>-vesk-before-restore-<stamp>" for a restore's.
std::string backupDirectoryName(const std::string& accountID, const std::string& stamp,
                                BackupKind kind = BackupKind::install);

// The parts of a backup directory's name.
struct BackupName {
  std::string accountID;
  BackupKind kind = BackupKind::install;
  std::string stamp;
};

// `name` split into its parts, or none when it is not a backup directory's
// name (either part empty, no marker). A stamp never holds a marker while
// an account id may, so the last marker is the one that splits.
std::optional<BackupName> parseBackupDirectoryName(std::string_view name);

}  // namespace vesk::backup
