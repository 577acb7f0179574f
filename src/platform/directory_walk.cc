#include "platform/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "platform/file_system.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

std::error_code errorFrom(int code) { return std::error_code(code, std::generic_category()); }

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regularFile;
  if (S_ISDIR(mode)) return EntryKind::directory;
  return EntryKind::other;
}

// Whether the walk reads the size of each regular file (one more look at it
// where the listing already told its type).
enum class Sizes { read, skipped };

// Walks the directory open as `fd` (reached as `path`; the descriptor is
// the walk's to close). Every entry is looked at relative to its parent's
// descriptor, so the long absolute path of a deep package is not resolved
// again for each of its files, and the type the listing gives is used
// without asking for it again. A path the system would refuse as too long
// is reported as such all the same: the run opens its files by their paths
// later, and must find out before it changes anything.
void walkOpenDirectory(int fd, const fs::path& path, Sizes sizes,
                       const std::function<void(const WalkEntry&)>& visit,
                       const WalkFailure& failed) {
  // Closed on every way out: `visit` and `failed` may throw (a package
  // check stops at the first unreadable folder).
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd), &::closedir);
  if (!stream) {
    std::error_code error = lastError();
    ::close(fd);
    if (failed) failed(path, error);
    return;
  }
  struct Found {
    std::string name;
    unsigned char type;
  };
  std::vector<Found> found;
  errno = 0;
  while (const dirent* item = ::readdir(stream.get())) {
    if (item->d_name[0] != '.') found.push_back({item->d_name, item->d_type});
    errno = 0;
  }
  if (errno != 0) {
    std::error_code error = lastError();
    if (failed) failed(path, error);
    return;
  }
  for (const Found& entry : found) {
    WalkEntry item{path / entry.name, EntryKind::other, 0};
    if (item.path.native().size() >= PATH_MAX) {
      if (failed) failed(item.path, errorFrom(ENAMETOOLONG));
      continue;
    }
    bool known = entry.type != DT_UNKNOWN;
    if (known) {
      item.kind = entry.type == DT_REG   ? EntryKind::regularFile
                  : entry.type == DT_DIR ? EntryKind::directory
                                         : EntryKind::other;
    }
    if (!known || (item.kind == EntryKind::regularFile && sizes == Sizes::read)) {
      struct stat status {};
      if (::fstatat(::dirfd(stream.get()), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (failed) failed(item.path, lastError());
        continue;
      }
      item.kind = kindOf(status.st_mode);
      if (item.kind == EntryKind::regularFile) {
        item.bytes = static_cast<std::uint64_t>(status.st_size);
      }
    }
    visit(item);
    if (item.kind != EntryKind::directory) continue;
    int inner = ::openat(::dirfd(stream.get()), entry.name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) {
      if (failed) failed(item.path, lastError());
      continue;
    }
    walkOpenDirectory(inner, item.path, sizes, visit, failed);
  }
}

void walk(const fs::path& root, Sizes sizes, const std::function<void(const WalkEntry&)>& visit,
          const WalkFailure& failed) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (failed) failed(root, lastError());
    return;
  }
  walkOpenDirectory(fd, root, sizes, visit, failed);
}

}  // namespace

void walkVisibleTree(const fs::path& root, const std::function<void(const WalkEntry&)>& visit,
                     const WalkFailure& failed) {
  walk(root, Sizes::read, visit, failed);
}

std::optional<EntryKind> entryKindAt(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return kindOf(status.st_mode);
}

void walkVisibleTree(const fs::path& root,
                     const std::function<void(const fs::path&, EntryKind)>& visit) {
  walk(root, Sizes::skipped, [&](const WalkEntry& entry) { visit(entry.path, entry.kind); }, {});
}

}  // namespace vesk::platform
