#include "restore/restore_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/file_system.h"
#include "platform/item_size.h"
#include "platform/unicode.h"
#include "restore/path_walk.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileInTheWay = "a file stands where the backup has a folder";

// Whether a folder above `relative` is one of `wholes`: a lookup per
// folder on the way, not a comparison with every whole, which made planning
// n paths cost n² comparisons.
bool beneathAny(const std::string& relative, const std::set<std::string>& wholes) {
  for (size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    if (wholes.contains(relative.substr(0, slash))) return true;
  }
  return false;
}

// `path` cut after its first `count` components of `rest`: the folder (or
// link) there as an item of its own.
AccountPath prefixOf(const AccountPath& path, size_t count) {
  return {path.base, std::vector<std::string>(path.rest.begin(), path.rest.begin() + count)};
}

// A step for `path` whose item stands at `name` of `directory`, sized.
PlannedStep step(const AccountPath& path, StepKind kind, const platform::Directory& directory,
                 const std::string& name) {
  platform::ItemSize size = platform::itemSizeIn(directory, name);
  return {path, kind, size.bytes, size.files};
}

bool foreignPerSnapshot(const BackupEntry& backup, const AccountPath& path) {
  const std::set<std::string>& names =
      path.base == "agents" ? backup.foreignAgents : backup.foreignSkills;
  return names.contains(platform::composedForm(path.rest.back()));
}

// Whether the account's base of `path` stands but is not a directory, so
// nothing can be put back below it.
bool baseIsAFile(const fs::path& account, const AccountPath& path) {
  fs::path base = account / path.base;
  return !path.base.empty() && platform::fileExists(base) && !platform::directoryExists(base);
}

class Planner {
 public:
  Planner(const fs::path& account, const BackupEntry& backup)
      : account_(account), backup_(backup), inAccount_(account), inBackup_(backup.path) {}

  void add(const ChangedPath& change) {
    const AccountPath& path = change.path;
    const std::string relative = path.relative();
    if (path.rest.empty() || beneathAny(relative, wholes_)) return;
    PathWalk inBackup = walkPath(inBackup_, path);
    PathWalk inAccount = walkPath(inAccount_, path);
    if (inBackup.reachesItem(path)) {
      if ((inAccount.blocked(path) && !inAccount.isLink) || baseIsAFile(path)) {
        plan_.kept.push_back({relative, kFileInTheWay});
        return;
      }
      plan_.steps.push_back(step(path, StepKind::putBack, *inBackup.directory, path.rest.back()));
      wholes_.insert(relative);
      return;
    }
    // An install only removes legacy entries, and its backup holds the
    // whole workspace: one it does not hold was not there for it to remove
    // (or stood behind a link, which it never removes through), and
    // whatever stands there now is the merchant's.
    if (change.role == PathRole::legacyEntry &&
        backup_.parsed.kind == backup::BackupKind::install) {
      return;
    }
    if (inBackup.blocked(path)) {
      // The backup has a link or a file where the install made a folder.
      AccountPath region = prefixOf(path, inBackup.depth + 1);
      if (regions_.emplace(region.relative(), region).second) {
        regionSteps_[region.relative()] = step(region, StepKind::putBackOnceEmptied,
                                               *inBackup.directory, inBackup.stopName(path));
      }
      addFolders(path, inBackup.depth);
    } else {
      // The package that made this backup did not own this agent or skill:
      // the backup cannot say what it held, and it may be the merchant's.
      if (change.role == PathRole::agentOrSkill && foreignPerSnapshot(backup_, path)) {
        if (inAccount.reachesItem(path)) {
          plan_.kept.push_back({relative, "the backup's snapshot names it as the merchant's own"});
        }
        return;
      }
      if (!inBackup.directory) {
        if (path.base != "agents" && path.base != "skills" && !path.base.empty()) {
          addFolder(AccountPath{"", {path.base}});
          addBaseLink(path.base);
        }
        addFolders(path, 0);
      } else {
        addFolders(path, inBackup.depth);
      }
    }
    if (inAccount.reachesItem(path)) {
      plan_.steps.push_back(step(path, StepKind::remove, *inAccount.directory, path.rest.back()));
      removed_.insert(relative);
      wholes_.insert(relative);
    }
  }

  // Whether the account's base of `path` is a file, looked at once per base
  // (the account does not change while the plan is made).
  bool baseIsAFile(const AccountPath& path) {
    auto [known, added] = baseIsAFile_.try_emplace(path.base, false);
    if (added) known->second = restore::baseIsAFile(account_, path);
    return known->second;
  }

  RestorePlan finish() {
    std::stable_sort(
        plan_.foldersIfEmpty.begin(), plan_.foldersIfEmpty.end(),
        [](const AccountPath& a, const AccountPath& b) { return depthOf(a) > depthOf(b); });
    for (const auto& [relative, region] : regions_) {
      PathWalk inAccount = walkPath(inAccount_, region);
      std::optional<platform::Directory> folder;
      if (inAccount.reachesItem(region) && inAccount.kind == platform::EntryKind::directory) {
        folder = platform::openSubdirectory(*inAccount.directory, region.rest.back());
      }
      if (folder && !leftEmpty(*folder, relative)) {
        plan_.kept.push_back({relative, "the folder the install made here holds other files"});
        continue;
      }
      plan_.afterEmptying.push_back(regionSteps_.at(relative));
    }
    return std::move(plan_);
  }

 private:
  static size_t depthOf(const AccountPath& path) {
    return (path.base.empty() ? 0 : 1) + path.rest.size();
  }

  // The folders of `path` from rest[from] down to its item's parent: the
  // install made them, as the backup has none there.
  void addFolders(const AccountPath& path, size_t from) {
    for (size_t index = from; index + 1 < path.rest.size(); ++index) {
      addFolder(prefixOf(path, index + 1));
    }
  }

  // The backup has a link at `base` itself (one whose target was gone, so
  // the install took it out of the way): it goes back once the install's
  // folder there is empty.
  void addBaseLink(const std::string& base) {
    AccountPath region{"", {base}};
    if (regions_.contains(base) || !platform::isSymbolicLink(backup_.path / base)) return;
    std::optional<platform::Directory> root = platform::openDirectoryIfExists(backup_.path);
    if (!root) return;
    regions_.emplace(base, region);
    regionSteps_[base] = step(region, StepKind::putBackOnceEmptied, *root, base);
  }

  void addFolder(const AccountPath& folder) {
    if (folders_.insert(folder.relative()).second) plan_.foldersIfEmpty.push_back(folder);
  }

  // Whether `directory` (at `relative`) holds nothing once the removals
  // and the emptied folders below it are gone.
  bool leftEmpty(const platform::Directory& directory, const std::string& relative) {
    for (const platform::DirectoryEntry& entry : platform::listDirectory(directory)) {
      const std::string child = relative + "/" + entry.name;
      if (removed_.contains(child)) continue;
      if (entry.isDirectory.value_or(false) && folders_.contains(child)) {
        std::optional<platform::Directory> inner =
            platform::openSubdirectory(directory, entry.name);
        if (inner && leftEmpty(*inner, child)) continue;
      }
      return false;
    }
    return true;
  }

  const fs::path& account_;
  const BackupEntry& backup_;
  WalkMemory inAccount_;
  WalkMemory inBackup_;
  RestorePlan plan_;
  std::map<std::string, bool> baseIsAFile_;
  std::set<std::string> wholes_;
  std::set<std::string> removed_;
  std::set<std::string> folders_;
  std::map<std::string, AccountPath> regions_;
  std::map<std::string, PlannedStep> regionSteps_;
};

}  // namespace

RestorePlan planRestore(const fs::path& account, const BackupEntry& backup,
                        const std::vector<ChangedPath>& changed) {
  Planner planner(account, backup);
  for (const ChangedPath& change : changed) planner.add(change);
  return planner.finish();
}

}  // namespace vesk::restore
