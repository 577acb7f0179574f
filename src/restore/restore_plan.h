#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "restore/backup_catalog.h"
#include "restore/changed_paths.h"

namespace vesk::restore {

enum class StepKind {
  putBack,  // the backup's item replaces whatever stands in the account
  remove,   // the account's item goes: the backup shows it was not there
  // The backup's item (a link or a file) goes back where the install had
  // to make a folder, once that folder is left empty.
  putBackOnceEmptied,
};

struct PlannedStep {
  AccountPath path;
  StepKind kind;
  // What is put back, or what is removed: its bytes and regular files.
  std::uint64_t bytes = 0;
  std::int64_t files = 0;
};

// A changed path the restore leaves as it is, and why.
struct KeptPath {
  std::string path;
  std::string reason;
};

struct RestorePlan {
  // Put back and removed, in the order of the changed paths.
  std::vector<PlannedStep> steps;
  // Folders the install made (the backup has none there), deepest first:
  // each is removed after the steps if it is then empty.
  std::vector<AccountPath> foldersIfEmpty;
  // After those folders are gone.
  std::vector<PlannedStep> afterEmptying;
  std::vector<KeptPath> kept;
};

// What restoring `backup` into the account at `account` does to each of
// `changed` (changedPaths), reading both and changing nothing:
// - an item the backup holds is put back;
// - an item it does not hold is removed where it stands (a folder the
//   install made on the way goes too once empty), except a legacy entry
//   that an install's backup does not hold (that install never touched it:
//   an install only removes legacy entries, and its backup holds the whole
//   workspace) and an agent or skill its snapshot names as the merchant's
//   own (the package that made the backup did not own it);
// - where the backup holds a link or a file at a folder of the path, the
//   item is removed and the backup's link or file goes back once the
//   install's folder there is empty;
// - a path below one put back or removed whole is left to it;
// - a file where the backup has a folder is kept: the install never puts
//   one there.
// Throws PlatformError when a directory cannot be read.
RestorePlan planRestore(const std::filesystem::path& account, const BackupEntry& backup,
                        const std::vector<ChangedPath>& changed);

}  // namespace vesk::restore
