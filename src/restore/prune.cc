/*
 * Lists an account's backups, keeps the first `keep` of them in listBackups order and marks the
 * rest deleted, then, unless this is a dry run, removes each deleted one's snapshot file and then
 * its directory. The account lock is taken only when the account directory exists, so the backups
 * of an account with no directory are pruned without it.
 */
#include "restore/prune.h"

#include "backup/backup_names.h"
#include "backup/metadata_snapshot.h"
#include "core/interruption_check.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "restore/account_lock.h"
#include "source/accounts.h"

namespace vesk::restore {

PruneReport pruneBackups(const std::filesystem::path& home, const std::string& accountID,
                         std::int64_t keep, bool dryRun) {
  source::checkAccountID(accountID);
  std::filesystem::path account = source::accountsRoot(home) / accountID;
  std::optional<platform::ExclusiveLock> lock;
  if (platform::directoryExists(account)) lock.emplace(lockAccount(account, accountID));
  PruneReport report{accountID, keep, dryRun, {}, {}};
  std::vector<BackupEntry> backups = listBackups(backup::backupRootFor(home), accountID);
  for (size_t index = 0; index < backups.size(); ++index) {
    ListedBackup listed = describeBackup(backups[index]);
    (static_cast<std::int64_t>(index) < keep ? report.kept : report.deleted).push_back(listed);
  }
  // A dry run returns the same report without removing anything.
  if (dryRun) return report;
  for (const ListedBackup& backup : report.deleted) {
    core::stopIfInterrupted();
    // By its name, so that one that does not parse goes too.
    const backup::BackupName& name = backup.entry.parsed;
    platform::removeItem(backup.entry.path.parent_path() /
                         backup::snapshotFileName(name.accountID, name.stamp));
    platform::removeItem(backup.entry.path);
  }
  return report;
}

}  // namespace vesk::restore
