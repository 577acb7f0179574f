#include "platform/directory_walk.h"

#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

EntryKind kindOf(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return EntryKind::regularFile;
  if (S_ISDIR(status.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

void walkDirectory(const fs::path& directory, const std::function<void(const WalkEntry&)>& visit,
                   const WalkFailure& failed) {
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectory(directory);
  } catch (const PlatformError& error) {
    if (failed) failed(directory, error.code());
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    if (entry.name.starts_with(".")) continue;
    WalkEntry item{directory / entry.name, EntryKind::other, 0};
    struct stat status {};
    if (::lstat(item.path.c_str(), &status) != 0) {
      if (failed) failed(item.path, lastError());
      continue;
    }
    item.kind = kindOf(status);
    if (item.kind == EntryKind::regularFile)
      item.bytes = static_cast<std::uint64_t>(status.st_size);
    visit(item);
    if (item.kind == EntryKind::directory) walkDirectory(item.path, visit, failed);
  }
}

}  // namespace

void walkVisibleTree(const fs::path& root, const std::function<void(const WalkEntry&)>& visit,
                     const WalkFailure& failed) {
  walkDirectory(root, visit, failed);
}

std::optional<EntryKind> entryKindAt(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return kindOf(status);
}

void walkVisibleTree(const fs::path& root,
                     const std::function<void(const fs::path&, EntryKind)>& visit) {
  walkDirectory(root, [&](const WalkEntry& entry) { visit(entry.path, entry.kind); }, {});
}

}  // namespace vesk::platform
