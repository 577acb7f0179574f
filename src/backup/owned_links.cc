#include "backup/owned_links.h"

#include <algorithm>

#include "backup/whitelist_backup.h"
#include "core/installer_error.h"
#include "platform/file_system.h"
#include "platform/unicode.h"

namespace vesk::backup {
namespace {

namespace fs = std::filesystem;

// True when `path` is `directory` or lies below it (both without links).
bool within(const fs::path& path, const fs::path& directory) {
  auto [mismatch, unused] =
      std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  return mismatch == directory.end();
}

// A directory's path without links: the backup root need not exist yet, so
// its missing part is taken as written.
fs::path withoutLinks(const fs::path& directory) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(directory, error);
  return error ? directory.lexically_normal() : resolved;
}

}  // namespace

void checkOwnedLinks(const core::ProcessValues& values, const fs::path& targetURL,
                     const fs::path& backupRoot, const source::Manifest& manifest) {
  const fs::path account = withoutLinks(targetURL);
  const fs::path backups = withoutLinks(backupRoot);
  for (const OwnedPath& owned : ownedPaths(values, manifest)) {
    fs::path path = targetURL / owned.relative;
    platform::LinkResolution link = platform::resolveLink(path);
    using State = platform::LinkResolution::State;
    bool unsafe = link.state == State::loops;
    // A dangling link counts by where it would lead: the run itself may make
    // its target (the backup root, say).
    if (!link.target.empty()) {
      for (const fs::path& guarded : {account, backups}) {
        unsafe = unsafe || within(link.target, guarded) || within(guarded, link.target);
      }
    }
    if (unsafe) {
      throw core::InstallerError(
          14, "VESK 路径的软链接指向账号目录或备份目录（或其上级目录），或链接成环：" +
                  platform::visibleForm(path.string()));
    }
  }
}

}  // namespace vesk::backup
