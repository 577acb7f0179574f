#include "backup/whitelist_backup.h"

#include <algorithm>
#include <chrono>

#include "backup/file_helpers.h"
#include "backup/metadata_snapshot.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/file_system.h"
#include "platform/tree_copy.h"
#include "platform/unicode.h"

namespace vesk::backup {
namespace {

constexpr platform::DirectoryAccess kPrivate = platform::DirectoryAccess::ownerOnly;

// Whether the backup copies the owned path standing at `source` (otherwise
// moveIntoBackup takes it whole). A link is followed: the run writes
// through it, so a copy of the bare link would keep none of the bytes
// replaced.
bool copiedIntoBackup(const OwnedPath& owned, const std::filesystem::path& source) {
  return !owned.leavesTheAccount || platform::isSymbolicLink(source);
}

bool isDanglingLink(const std::filesystem::path& path) {
  return platform::isSymbolicLink(path) && !platform::fileExists(path);
}

// The set's names ordered by the code points of their composed forms.
std::vector<std::string> sortedNames(const std::set<std::string>& names) {
  return platform::sortedByComposedForm({names.begin(), names.end()});
}

}  // namespace

std::vector<OwnedPath> ownedPaths(const core::ProcessValues& values,
                                  const source::Manifest& manifest) {
  std::vector<OwnedPath> paths;
  for (const std::string& target : source::manifestAgentTargets(manifest)) {
    paths.push_back({"agents/" + target, true});
  }
  for (const std::string& id : source::manifestSkillIDs(manifest)) {
    paths.push_back({"skills/" + id, true});
  }
  for (const std::string& name : sortedNames(values.whitelistInstallDirs)) {
    paths.push_back({name, false});
  }
  for (const std::string& name : sortedNames(values.rootInstallFiles)) {
    paths.push_back({name, false});
  }
  return paths;
}

std::string unusedStamp(const std::filesystem::path& backupRoot, const std::string& accountID,
                        const std::string& stamp) {
  std::string candidate = stamp;
  auto taken = [&](const std::string& stampTried) {
    return platform::entryExists(backupRoot / backupDirectoryName(accountID, stampTried)) ||
           platform::entryExists(backupRoot /
                                 backupDirectoryName(accountID, stampTried, BackupKind::restore)) ||
           platform::entryExists(backupRoot / snapshotFileName(accountID, stampTried));
  };
  for (int suffix = 2; taken(candidate); ++suffix) {
    candidate = stamp + "-" + std::to_string(suffix);
  }
  return candidate;
}

std::string stampForNewBackup(const std::filesystem::path& backupRoot,
                              const std::string& accountID) {
  // Backups hold the merchant's private files (keys, business data): only
  // their owner may enter, including where an earlier run left them open.
  platform::createDirectories(backupRoot, kPrivate);
  platform::setPermissions(backupRoot, std::filesystem::perms::owner_all);
  std::string stamp = stampFrom(platform::localizedDateTime(std::chrono::system_clock::now()));
  // Two runs in one second must not share a backup: the second would
  // overwrite the first run's copy of the account's original content.
  return unusedStamp(backupRoot, accountID, stamp);
}

BackupResult backupVeskWhitelist(const core::ProcessValues& values,
                                 const std::filesystem::path& targetURL,
                                 const std::filesystem::path& backupRoot,
                                 const source::Manifest& manifest, const std::string& accountID,
                                 const std::string& stamp, const platform::Advance& copied) {
  BackupResult result =
      copyOwnedPaths(values, targetURL, backupRoot, manifest, accountID, stamp, copied);
  result.snapshotURL = writeMetadataSnapshot(targetURL, backupRoot, manifest, accountID, stamp);
  return result;
}

BackupResult copyOwnedPaths(const core::ProcessValues& values,
                            const std::filesystem::path& targetURL,
                            const std::filesystem::path& backupRoot,
                            const source::Manifest& manifest, const std::string& accountID,
                            const std::string& stamp, const platform::Advance& copied) {
  BackupResult result;
  result.backupURL = backupRoot / backupDirectoryName(accountID, stamp);
  platform::createDirectories(result.backupURL, kPrivate);
  for (const OwnedPath& owned : ownedPaths(values, manifest)) {
    std::filesystem::path source = targetURL / owned.relative;
    // A link whose target is gone is an item like any other: moveIntoBackup
    // takes it out of the account's way into the backup, as a link.
    const bool dangling = isDanglingLink(source);
    if (!dangling && !platform::fileExists(source)) continue;
    // An owned path that is a link (a workspace kept on another disk, say) is
    // backed up as what it points to. A directory that leaves the account is
    // moved, whole, by moveIntoBackup instead.
    if (!dangling && copiedIntoBackup(owned, source)) {
      copyIfExists(source, result.backupURL / owned.relative, platform::TopLink::copyTarget,
                   kPrivate, copied);
    }
    // Counted on the account's item, which is what the report describes.
    result.backedUp.push_back({owned.relative, dangling ? 1 : countFiles(source)});
  }
  // The report an earlier install left: the run replaces it at its end, so
  // putting the account back puts it back too. Not a package path, so no
  // record of it in the report.
  const std::string report = "vesk-install-report.json";
  if (platform::regularFileExists(targetURL / report) &&
      !platform::isSymbolicLink(targetURL / report)) {
    copyIfExists(targetURL / report, result.backupURL / report, platform::TopLink::copyAsLink,
                 kPrivate);
  }
  return result;
}

platform::ItemSize backupSize(const core::ProcessValues& values,
                              const std::filesystem::path& targetURL,
                              const source::Manifest& manifest) {
  platform::ItemSize total;
  for (const OwnedPath& owned : ownedPaths(values, manifest)) {
    std::filesystem::path source = targetURL / owned.relative;
    if (!copiedIntoBackup(owned, source) || isDanglingLink(source)) continue;
    platform::ItemSize size = platform::itemSize(source, platform::TopLink::copyTarget);
    total.files += size.files;
    total.bytes += size.bytes;
  }
  return total;
}

void moveIntoBackup(const core::ProcessValues& values, const std::filesystem::path& targetURL,
                    const std::filesystem::path& backupURL, const source::Manifest& manifest) {
  // Moving, rather than copying first and removing later, leaves no moment
  // in which the application (left running by a headless run) could save a
  // file that the removal would then take without a copy.
  for (const OwnedPath& owned : ownedPaths(values, manifest)) {
    std::filesystem::path source = targetURL / owned.relative;
    // A link whose target is gone, at any owned path, would stand in the
    // way of what the package puts there: it goes into the backup as the
    // link it is.
    const bool dangling = isDanglingLink(source);
    if (!owned.leavesTheAccount && !dangling) continue;
    if (!dangling && !platform::fileExists(source)) continue;
    if (!dangling && platform::isSymbolicLink(source)) {
      platform::removeItem(source);
      continue;
    }
    std::filesystem::path destination = backupURL / owned.relative;
    platform::createDirectories(destination.parent_path(), kPrivate);
    if (platform::entryExists(destination)) platform::removeItem(destination);
    platform::moveItem(source, destination, kPrivate);
  }
}

PutAside putAsideInto(const std::filesystem::path& backupURL) {
  // The folder the last item went into, kept open: the copy comes folder by
  // folder.
  struct Into {
    std::filesystem::path relative;
    std::optional<platform::Directory> directory;
  };
  auto last = std::make_shared<std::optional<Into>>();
  return [backupURL, last](const platform::Directory& directory, const std::string& name,
                           const std::string& relative) {
    if (!platform::entryExistsIn(directory, name)) return;
    std::filesystem::path folder = std::filesystem::path(relative).parent_path();
    if (!*last || (*last)->relative != folder) {
      last->reset();
      last->emplace(Into{
          folder, platform::privateDirectoriesBelow(platform::openDirectory(backupURL), folder)});
    }
    const std::optional<platform::Directory>& into = (*last)->directory;
    if (!into) {
      platform::removeEntry(directory, name);
      return;
    }
    const std::string savedName = std::filesystem::path(relative).filename().string();
    platform::removeEntry(*into, savedName);
    platform::moveEntry(directory, name, *into, savedName, kPrivate);
  };
}

}  // namespace vesk::backup
