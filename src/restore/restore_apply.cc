#include "restore/restore_apply.h"

#include <functional>
#include <optional>
#include <set>
#include <system_error>

#include "core/interruption_check.h"
#include "platform/atomic_file.h"
#include "platform/directory.h"
#include "platform/platform_error.h"
#include "platform/tree_copy.h"
#include "restore/path_walk.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;

// Puts the backup's item at `path` in the place of the account's.
void putBack(WalkMemory& account, WalkMemory& backup, const AccountPath& path,
             const platform::Advance& copied, PutBackBy by, const backup::PutAside& putAside) {
  PathWalk inBackup = walkPath(backup, path);
  const std::string& name = path.rest.back();
  // The plan saw the backup's item; a backup that lost it since is no
  // record to restore from.
  if (!inBackup.reachesItem(path)) {
    throw platform::PlatformError("put back", backup.root() / path.relative(),
                                  std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (by == PutBackBy::moving) {
    platform::replaceEntryWithMove(*inBackup.directory, name, *makeParentOf(account, path), name);
  } else {
    std::function<void(const platform::Directory&, const std::string&)> keepOld;
    if (putAside) {
      keepOld = [&](const platform::Directory& directory, const std::string& temporary) {
        putAside(directory, temporary, path.relative());
      };
    }
    platform::replaceEntryWithCopy(*inBackup.directory, name, *makeParentOf(account, path), name,
                                   copied, keepOld);
  }
}

// Puts the backup's item at `path` in the place of the folder standing
// there (in `parent`) if that folder is empty; false, and nothing changed,
// when it holds anything.
bool putBackOverEmptyFolder(WalkMemory& account, WalkMemory& backup, const AccountPath& path,
                            const platform::Directory& parent, const platform::Advance& copied) {
  const std::string& name = path.rest.back();
  std::optional<platform::Directory> folder = platform::openSubdirectory(parent, name);
  if (folder && !platform::listDirectory(*folder).empty()) return false;
  PathWalk inBackup = walkPath(backup, path);
  if (!inBackup.reachesItem(path)) {
    throw platform::PlatformError("put back", backup.root() / path.relative(),
                                  std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return platform::replaceEmptyFolderWithCopy(*inBackup.directory, name,
                                              *makeParentOf(account, path), name, copied);
}

}  // namespace

AppliedRestore applyPlan(const fs::path& account, const BackupEntry& backup,
                         const RestorePlan& plan, const std::vector<ChangedPath>& changed,
                         const platform::Advance& copied, PutBackBy by,
                         const backup::PutAside& putAside) {
  AppliedRestore applied;
  // Every walk in the account goes through this one memory, so that each
  // change follows a walk to what it changes.
  WalkMemory inAccount(account);
  WalkMemory inBackup(backup.path);
  // A restore or an install that was killed may have left an item half
  // copied, or taken aside whole, under a temporary name beside the path:
  // gone now, so that its folder can be left empty and the account ends as
  // an uninterrupted restore leaves it.
  // Each directory is looked at once, however many changed paths it holds.
  std::set<std::string> swept;
  for (const ChangedPath& change : changed) {
    if (change.path.rest.empty()) continue;
    PathWalk walk = walkPath(inAccount, change.path);
    if (walk.directory && swept.insert(change.path.relativeUpTo(walk.depth)).second) {
      platform::sweepStaleTemporariesIn(*walk.directory);
    }
  }

  for (const PlannedStep& step : plan.steps) {
    core::stopIfInterrupted();
    if (step.kind == StepKind::putBack) {
      putBack(inAccount, inBackup, step.path, copied, by, putAside);
      applied.putBack.push_back(step.path.relative());
    } else {
      PathWalk walk = walkPath(inAccount, step.path);
      if (walk.reachesItem(step.path)) {
        if (putAside) {
          putAside(*walk.directory, step.path.rest.back(), step.path.relative());
        } else {
          platform::removeEntryWhole(*walk.directory, step.path.rest.back());
        }
      }
      applied.removed.push_back(step.path.relative());
    }
  }

  // A folder where a link or a file goes back is not removed here: the
  // item takes its place in one step below, so the name never stands
  // empty.
  std::set<std::string> replacedLater;
  for (const PlannedStep& step : plan.afterEmptying) replacedLater.insert(step.path.relative());
  for (const AccountPath& folder : plan.foldersIfEmpty) {
    if (replacedLater.contains(folder.relative())) continue;
    PathWalk walk = walkPath(inAccount, folder);
    if (walk.reachesItem(folder) && walk.kind == platform::EntryKind::directory &&
        platform::removeEmptyDirectory(*walk.directory, folder.rest.back())) {
      applied.foldersRemoved.push_back(folder.relative());
    }
  }

  const std::string holdsOtherFiles = "the folder the install made here holds other files";
  for (const PlannedStep& step : plan.afterEmptying) {
    core::stopIfInterrupted();
    PathWalk walk = walkPath(inAccount, step.path);
    if (!walk.reachesItem(step.path) || walk.kind != platform::EntryKind::directory) {
      putBack(inAccount, inBackup, step.path, copied, by, putAside);
      applied.putBack.push_back(step.path.relative());
      continue;
    }
    if (putBackOverEmptyFolder(inAccount, inBackup, step.path, *walk.directory, copied)) {
      applied.foldersRemoved.push_back(step.path.relative());
      applied.putBack.push_back(step.path.relative());
    } else {
      applied.kept.push_back({step.path.relative(), holdsOtherFiles});
    }
  }
  return applied;
}

}  // namespace vesk::restore
