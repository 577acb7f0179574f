#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "restore/changed_paths.h"

namespace vesk::restore {

// How far an AccountPath reaches below a root (the account, or a backup
// laid out like one): its base is opened as any path is, links followed,
// and below it each folder is entered only when it is a real directory.
struct PathWalk {
  // The directory the walk stopped in; none when the base is missing.
  std::shared_ptr<const platform::Directory> directory;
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

// The folders the last walk below one root went through, kept open for the
// next walk: the paths of a restore come folder by folder, and walking each
// from the root again opened some 60 folders per restored file. Only the
// folders above the last item walked to are kept; a caller that changes
// anything walks to it first through the same memory, and changes only that
// item or makes folders below the kept ones, so what is kept stays right.
class WalkMemory {
 public:
  explicit WalkMemory(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  // Drops what is kept, after a change it cannot vouch for.
  void forget() {
    base_.reset();
    folders_.clear();
    names_.clear();
  }

 private:
  friend PathWalk walkPath(WalkMemory& memory, const AccountPath& path);

  std::filesystem::path root_;
  // The base the kept folders are below.
  std::optional<std::string> base_;
  // folders_[0] is the base; folders_[i] the folder names_[i - 1] of
  // folders_[i - 1].
  std::vector<std::shared_ptr<const platform::Directory>> folders_;
  std::vector<std::string> names_;
};

// Walks `path` below the memory's root, reusing the folders the last walk
// kept where `path` goes through them. Throws PlatformError when a directory
// on the way cannot be opened for a reason other than its absence.
PathWalk walkPath(WalkMemory& memory, const AccountPath& path);

// The same without a memory: walks from the root.
PathWalk walkPath(const std::filesystem::path& root, const AccountPath& path);

// The directory holding `path`'s item below the memory's root, made real on
// the way as the install makes it: the base created with its parents (a
// link there followed), and below it a missing folder created and a link
// at a folder replaced by a directory. Throws PlatformError, e.g. when a
// file stands at a folder.
std::shared_ptr<const platform::Directory> makeParentOf(WalkMemory& memory,
                                                        const AccountPath& path);

}  // namespace vesk::restore
