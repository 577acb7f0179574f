#include "restore/safety_backup.h"

#include <optional>
#include <set>
#include <utility>

#include "backup/backup_names.h"
#include "backup/metadata_snapshot.h"
#include "backup/whitelist_backup.h"
#include "core/interruption_check.h"
#include "platform/file_system.h"
#include "platform/tree_copy.h"
#include "restore/path_walk.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;

// The part of `path` that stands in the account as its own item: the item
// itself, or the link or file in the way of one of its folders. None when
// neither stands there.
std::optional<AccountPath> standingPart(const PathWalk& walk, const AccountPath& path) {
  if (!walk.directory || !walk.kind) return std::nullopt;
  return AccountPath{
      path.base, std::vector<std::string>(path.rest.begin(), path.rest.begin() + walk.depth + 1)};
}

// Whether `relative` or a folder above it is one of `saved`: a lookup per
// folder on the way rather than a comparison with every saved part.
bool beneathAny(const std::string& relative, const std::set<std::string>& saved) {
  if (saved.contains(relative)) return true;
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    if (saved.contains(relative.substr(0, slash))) return true;
  }
  return false;
}

// Calls `each` with every standing part of `changed`, once, none below
// another.
template <typename Each>
void forEachStandingPart(const fs::path& account, const std::vector<ChangedPath>& changed,
                         Each each) {
  std::set<std::string> saved;
  WalkMemory inAccount(account);
  for (const ChangedPath& change : changed) {
    if (change.path.rest.empty()) continue;
    PathWalk walk = walkPath(inAccount, change.path);
    std::optional<AccountPath> part = standingPart(walk, change.path);
    if (!part) continue;
    const std::string relative = part->relative();
    if (beneathAny(relative, saved)) continue;
    saved.insert(relative);
    each(*part, walk);
  }
}

}  // namespace

platform::ItemSize safetyBackupSize(const fs::path& account,
                                    const std::vector<ChangedPath>& changed) {
  platform::ItemSize size;
  forEachStandingPart(account, changed, [&](const AccountPath& part, const PathWalk& walk) {
    platform::ItemSize item = platform::itemSizeIn(*walk.directory, part.rest.back());
    size.files += item.files;
    size.bytes += item.bytes;
  });
  return size;
}

fs::path takeSafetyBackup(const fs::path& account, const fs::path& backupRoot,
                          const source::Manifest& manifest, const std::string& accountID,
                          const std::vector<ChangedPath>& changed, const platform::Advance& copied,
                          const std::function<void(const fs::path&)>& begun) {
  constexpr platform::DirectoryAccess kPrivate = platform::DirectoryAccess::ownerOnly;
  std::string stamp = backup::stampForNewBackup(backupRoot, accountID);
  fs::path backupDirectory =
      backupRoot / backup::backupDirectoryName(accountID, stamp, backup::BackupKind::restore);
  if (begun) begun(backupDirectory);
  platform::createDirectories(backupDirectory, kPrivate);

  // The folder the last part went into, kept open while the parts stay in
  // it (they come folder by folder).
  std::optional<std::pair<fs::path, platform::Directory>> into;
  forEachStandingPart(account, changed, [&](const AccountPath& part, const PathWalk& walk) {
    core::stopIfInterrupted();
    const std::string& name = part.rest.back();
    fs::path folder = (backupDirectory / part.relative()).parent_path();
    if (!into || into->first != folder) {
      into.reset();
      platform::createDirectories(folder, kPrivate);
      into.emplace(folder, platform::openDirectory(folder));
    }
    platform::copyEntry(*walk.directory, name, into->second, name, platform::TopLink::copyAsLink,
                        kPrivate, copied);
  });
  // Written last: a backup without its snapshot is never restored.
  backup::writeMetadataSnapshot(account, backupRoot, manifest, accountID, stamp);
  return backupDirectory;
}

}  // namespace vesk::restore
