#include "backup/file_helpers.h"

#include "platform/directory_walk.h"
#include "platform/file_system.h"

namespace vesk::backup {

void removeIfExists(const std::filesystem::path& path) {
  // A dangling link reads as absent, so it stays: we never delete through a
  // path we cannot see.
  if (!platform::fileExists(path)) return;
  platform::removeItem(path);
}

bool copyIfExists(const std::filesystem::path& from, const std::filesystem::path& to,
                  platform::TopLink top, platform::DirectoryAccess directories,
                  const platform::Advance& copied) {
  if (!platform::fileExists(from)) return false;
  platform::createDirectories(to.parent_path(), directories);
  // Anything in the way goes, a link to a missing target included: the copy
  // needs the name free, and such a link holds nothing worth keeping.
  if (platform::entryExists(to)) platform::removeItem(to);
  platform::copyItem(from, to, top, directories, copied);
  return true;
}

std::int64_t countFiles(const std::filesystem::path& at) {
  if (!platform::fileExists(at)) return 0;
  if (!platform::directoryExists(at)) return 1;
  std::int64_t count = 0;
  platform::walkVisibleTree(at, [&](const std::filesystem::path&, platform::EntryKind kind) {
    if (kind == platform::EntryKind::regularFile) ++count;
  });
  return count;
}

}  // namespace vesk::backup
