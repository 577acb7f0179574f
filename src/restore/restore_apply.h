#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "backup/whitelist_backup.h"
#include "platform/progress.h"
#include "restore/backup_catalog.h"
#include "restore/changed_paths.h"
#include "restore/restore_plan.h"

namespace vesk::restore {

// What a restore did, by paths relative to the account.
struct AppliedRestore {
  std::vector<std::string> putBack;
  std::vector<std::string> removed;
  std::vector<std::string> foldersRemoved;
  // Put-backs that waited for a folder the install made, which was not
  // left empty after all.
  std::vector<KeptPath> kept;
};

// How the backup's items reach the account: copied, so that the backup
// stays as it was (a restore), or moved back, which needs no room on the
// disk (putting an account back after a run that failed).
enum class PutBackBy { copying, moving };

// Carries out `plan` (planRestore of `backup` for `changed`) on the account
// at `account`. First it sweeps what a restore or an install that died
// left under temporary names beside each changed path; then it puts back
// and removes, each item whole (platform's replaceEntryWithCopy and
// removeEntryWhole), in order; then it removes the install's folders that
// are left empty, and puts back what waited for them, each in the place of
// its emptied folder in one step (platform's replaceEmptyFolderWithCopy),
// so that no path stands empty between the two. Between two items a
// noted interruption stops it with InstallerError 20; what is done stays,
// and running the same restore again finishes it. `copied` (when given)
// hears the files and bytes put back as they are copied. With `putAside`
// given, what is replaced or removed leaves through it the moment it leaves
// the account (into a safety backup), instead of being deleted. Throws
// PlatformError.
AppliedRestore applyPlan(const std::filesystem::path& account, const BackupEntry& backup,
                         const RestorePlan& plan, const std::vector<ChangedPath>& changed,
                         const platform::Advance& copied = {}, PutBackBy by = PutBackBy::copying,
                         const backup::PutAside& putAside = {});

}  // namespace vesk::restore
