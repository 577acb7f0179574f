#include "restore/path_walk.h"

#include "platform/file_system.h"

namespace vesk::restore {

PathWalk walkPath(const std::filesystem::path& root, const AccountPath& path) {
  PathWalk walk;
  walk.directory = platform::openDirectoryIfExists(path.base.empty() ? root : root / path.base);
  if (!walk.directory || path.rest.empty()) return walk;
  for (size_t index = 0; index + 1 < path.rest.size(); ++index) {
    std::optional<platform::Directory> next =
        platform::openSubdirectory(*walk.directory, path.rest[index]);
    if (!next) {
      walk.depth = index;
      break;
    }
    walk.directory = std::move(next);
    walk.depth = index + 1;
  }
  const std::string& name = path.rest[walk.depth];
  walk.kind = platform::entryKindIn(*walk.directory, name);
  walk.isLink = walk.kind && platform::isSymbolicLink(walk.directory->pathOf(name));
  return walk;
}

platform::Directory makeParentOf(const std::filesystem::path& root, const AccountPath& path) {
  std::filesystem::path base = path.base.empty() ? root : root / path.base;
  platform::createDirectories(base);
  std::filesystem::path folders;
  for (size_t index = 0; index + 1 < path.rest.size(); ++index) folders /= path.rest[index];
  return platform::makeDirectoriesBelow(platform::openDirectory(base), folders);
}

}  // namespace vesk::restore
