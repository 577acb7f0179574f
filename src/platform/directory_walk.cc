#include "platform/directory_walk.h"

#include "platform/file_system.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

EntryKind kindOf(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (error) return EntryKind::other;
  if (fs::is_regular_file(status)) return EntryKind::regularFile;
  if (fs::is_directory(status)) return EntryKind::directory;
  return EntryKind::other;
}

void walkDirectory(const fs::path& directory,
                   const std::function<void(const fs::path&, EntryKind)>& visit) {
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectory(directory);
  } catch (const PlatformError&) {
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    if (entry.name.starts_with(".")) continue;
    fs::path path = directory / entry.name;
    EntryKind kind = kindOf(path);
    visit(path, kind);
    if (kind == EntryKind::directory) walkDirectory(path, visit);
  }
}

}  // namespace

void walkVisibleTree(const fs::path& root,
                     const std::function<void(const fs::path&, EntryKind)>& visit) {
  walkDirectory(root, visit);
}

}  // namespace vesk::platform
