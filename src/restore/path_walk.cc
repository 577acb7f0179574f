/*
 * Walks an AccountPath down from an account root one real directory at a time, returning the
 * deepest folder reached and what stands at the item. WalkMemory keeps the open base folder and
 * the chain of subfolders from the previous walk. Later walks sharing a prefix therefore reopen
 * only the components that differ. makeParentOf uses walkPath and creates the item's missing
 * parent folders.
 */
#include "restore/path_walk.h"

#include "platform/file_system.h"

namespace vesk::restore {

PathWalk walkPath(WalkMemory& memory, const AccountPath& path) {
  PathWalk walk;
  // A different base, or an empty cache, drops everything and reopens the base from the root; a
  // missing base returns a walk with no directory.
  if (memory.base_ != path.base || memory.folders_.empty()) {
    memory.forget();
    std::optional<platform::Directory> base = platform::openDirectoryIfExists(
        path.base.empty() ? memory.root_ : memory.root_ / path.base);
    if (!base) return walk;
    memory.base_ = path.base;
    memory.folders_.push_back(std::make_shared<const platform::Directory>(std::move(*base)));
  }
  walk.directory = memory.folders_[0];
  if (path.rest.empty()) {
    memory.folders_.resize(1);
    memory.names_.clear();
    return walk;
  }
  // folders_[i] is the folder after i components, and names_[i] is the name opened to reach
  // folders_[i+1]. After walking a/b/x, a walk of a/c/y keeps the base and a and opens only c.
  size_t kept = 1;  // folders_ entries that lie on this path
  for (size_t index = 0; index + 1 < path.rest.size(); ++index) {
    const std::string& name = path.rest[index];
    if (kept == index + 1 && kept < memory.folders_.size() && memory.names_[index] == name) {
      ++kept;
    } else {
      memory.folders_.resize(kept);
      memory.names_.resize(kept - 1);
      std::optional<platform::Directory> next = platform::openSubdirectory(*walk.directory, name);
      // A folder that cannot be opened stops the walk at the last folder reached; the kind then
      // reported is that folder's, not the item's.
      if (!next) {
        walk.depth = index;
        break;
      }
      memory.folders_.push_back(std::make_shared<const platform::Directory>(std::move(*next)));
      memory.names_.push_back(name);
      ++kept;
    }
    walk.directory = memory.folders_[index + 1];
    walk.depth = index + 1;
  }
  // Only the folders above the item stay kept: the item may change next.
  memory.folders_.resize(walk.depth + 1);
  memory.names_.resize(walk.depth);
  const std::string& name = path.rest[walk.depth];
  walk.kind = platform::entryKindIn(*walk.directory, name);
  // isLink can be true only when entryKindIn reported other.
  walk.isLink = walk.kind == platform::EntryKind::other &&
                platform::isSymbolicLink(walk.directory->pathOf(name));
  return walk;
}

PathWalk walkPath(const std::filesystem::path& root, const AccountPath& path) {
  WalkMemory memory(root);
  return walkPath(memory, path);
}

std::shared_ptr<const platform::Directory> makeParentOf(WalkMemory& memory,
                                                        const AccountPath& path) {
  PathWalk walk = walkPath(memory, path);
  // The walk reached the item's own parent, so that folder, already open, is reused.
  if (walk.directory && walk.depth + 1 == path.rest.size()) return walk.directory;
  // A folder is missing or something else stands at one: made real from
  // the root, and the memory starts afresh after it.
  memory.forget();
  // The base is created as a plain path, links followed, and the folders of rest below it through
  // makeDirectoriesBelow from the open base.
  std::filesystem::path base = path.base.empty() ? memory.root() : memory.root() / path.base;
  platform::createDirectories(base);
  std::filesystem::path folders;
  for (size_t index = 0; index + 1 < path.rest.size(); ++index) folders /= path.rest[index];
  return std::make_shared<const platform::Directory>(
      platform::makeDirectoriesBelow(platform::openDirectory(base), folders));
}

}  // namespace vesk::restore
