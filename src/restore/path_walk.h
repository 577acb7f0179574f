#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/directory.h"
#include "restore/changed_paths.h"

namespace vesk::restore {

// How far an AccountPath reaches below a root (the account, or a backup
// laid out like one): its base is opened as any path is, links followed,
// and below it each folder is entered only when it is a real directory.
struct PathWalk {
  // The directory the walk stopped in; none when the base is missing.
  std::optional<platform::Directory> directory;
  // How many folders of `rest` (all but its last component) are real
  // directories: the walk stopped at rest[depth].
  size_t depth = 0;
  // What stands at rest[depth], a link not followed: the item itself when
  // depth is the last index, else the folder that is not a real
  // directory. None when nothing stands there.
  std::optional<platform::EntryKind> kind;
  bool isLink = false;

  // The name the walk stopped at.
  const std::string& stopName(const AccountPath& path) const { return path.rest[depth]; }
  // Whether the item itself stands there, every folder on the way real.
  bool reachesItem(const AccountPath& path) const {
    return directory && kind && depth + 1 == path.rest.size();
  }
  // Whether something other than a real directory stands where a folder of
  // the path should be.
  bool blocked(const AccountPath& path) const {
    return directory && kind && depth + 1 < path.rest.size();
  }
};

// Walks `path` below `root`. Throws PlatformError when a directory on the
// way cannot be opened for a reason other than its absence.
PathWalk walkPath(const std::filesystem::path& root, const AccountPath& path);

// The directory holding `path`'s item below `root`, made real on the way
// as the install makes it: the base created with its parents (a link there
// followed), and below it a missing folder created and a link at a folder
// replaced by a directory. Throws PlatformError, e.g. when a file stands
// at a folder.
platform::Directory makeParentOf(const std::filesystem::path& root, const AccountPath& path);

}  // namespace vesk::restore
