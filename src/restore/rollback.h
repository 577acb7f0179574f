#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process_values.h"
#include "restore/changed_paths.h"
#include "restore/restore_apply.h"

namespace vesk::restore {

// The paths a run changes as its backup's record lists them: relative paths
// split as changedPaths splits them (a path of one component lies in the
// account itself, else its first component is the base).
std::vector<ChangedPath> changedPathsFromRecord(const std::vector<std::string>& relativePaths);

// Which of `changed` have nothing standing in the account at `account`
// now: the paths a run about to change it will create, for its record.
std::vector<std::string> absentPaths(const std::filesystem::path& account,
                                     const std::vector<ChangedPath>& changed);

// Puts the account at `account` back as it was before the run whose backup
// is `backupDirectory`, from that backup's record and content, through the
// restore's own plan and apply: what the run moved into the backup goes
// back (by rename, needing no room on the disk), what it wrote over or
// removed goes back, what it created goes, the folders it made go once
// empty. A path the backup holds whose account item is still alike to the
// backup's copy (platform::sameItem) is left alone (the run never reached it, and its folder
// may refuse changes); a path the account held that the backup does not
// hold was never taken out, or is back already. So it may run again after
// it was stopped, and finishes the same. Interruptions are held off while
// it works. Then the backup's record says "rolled_back", and, when every
// item went back, what is left of its content goes (the account holds it
// now); the record stays, and its snapshot goes, so it is never taken for a
// complete backup. Throws PlatformError when the account cannot be put
// back (the record's outcome then says "rollback_failed" where it can).
AppliedRestore rollBackRun(const std::filesystem::path& account,
                           const std::filesystem::path& backupDirectory);

// Under the account's lock: when a run on `accountID` died without ending
// (its mark stands in `backupRoot`), puts the account back from that run's
// backup (rollBackRun), makes that durable, removes the mark, and logs what
// it did. Returns the backup it rolled back from; none when there was no
// mark. Throws PlatformError when that cannot be done: nothing else may
// then change the account.
std::optional<std::filesystem::path> recoverUnfinishedRun(const std::filesystem::path& account,
                                                          const std::filesystem::path& backupRoot,
                                                          const std::string& accountID);

}  // namespace vesk::restore
