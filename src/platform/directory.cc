/*
 * Works on directories through open descriptors, so lookups, creation and removal act relative to
 * a directory already opened rather than by walking paths again. Directory pairs a descriptor with
 * a path used for error messages. openBelow refuses to follow a link at the last component, and
 * the walking, removing and listing helpers build on it. The loops that can be raced by another
 * process are bounded by kRounds: they look again when an entry changes under them and give up
 * with an error after that many rounds.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

// Another process may swap an entry between our looking at it and acting on
// it; each such race costs one more round, and a bound keeps a peer that
// never stops from holding the run forever.
constexpr int kRounds = 100;

std::error_code errorFrom(int code) { return std::error_code(code, std::generic_category()); }

// O_NOFOLLOW makes a link at `name` fail (ELOOP or ENOTDIR), so the opened directory is really
// below `parent`.
int openBelow(const Directory& parent, std::string_view name) {
  return ::openat(parent.descriptor(), std::string(name).c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Rejecting ".." keeps a walk from climbing above its base directory.
std::string componentName(const fs::path& component) {
  std::string name = component.string();
  if (name == "..") {
    throw PlatformError("open directory", component, errorFrom(EINVAL));
  }
  return name;
}

}  // namespace

Directory openDirectory(const fs::path& path) {
  // Unlike openBelow, this follows links anywhere in `path`.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PlatformError("open directory", path, lastError());
  return Directory(FileDescriptor(fd), path);
}

std::optional<Directory> openDirectoryIfExists(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return Directory(FileDescriptor(fd), path);
  // A missing path, or a non-directory on the way, gives none; other failures throw.
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  throw PlatformError("open directory", path, lastError());
}

std::optional<Directory> openSubdirectory(const Directory& parent, std::string_view name) {
  int fd = openBelow(parent, name);
  if (fd >= 0) return Directory(FileDescriptor(fd), parent.pathOf(name));
  // ELOOP means a link stands at `name`; it counts as no directory.
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
  throw PlatformError("open directory", parent.pathOf(name), lastError());
}

std::optional<Directory> privateDirectoriesBelow(const Directory& base, const fs::path& relative) {
  // Reopening "." gives the walk a descriptor of its own, so `base` is left as it was.
  int start = ::openat(base.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) throw PlatformError("open directory", base.path(), lastError());
  Directory current(FileDescriptor(start), base.path());
  for (const fs::path& component : relative) {
    std::string name = componentName(component);
    // Empty, "." and root components are skipped, so an absolute `relative` is still walked below
    // `base`.
    if (name.empty() || name == "." || name == "/") continue;
    int fd = openBelow(current, name);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST is tolerated because another process may have created it meanwhile; an existing
      // directory keeps its mode.
      if (::mkdirat(current.descriptor(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        throw PlatformError("create directory", current.pathOf(name), lastError());
      }
      fd = openBelow(current, name);
    }
    if (fd < 0) {
      // A link or a file in the way gives none and is left untouched.
      if (errno == ELOOP || errno == ENOTDIR) return std::nullopt;
      throw PlatformError("open directory", current.pathOf(name), lastError());
    }
    fs::path path = current.pathOf(name);
    current = Directory(FileDescriptor(fd), path);
  }
  return current;
}

Directory makeDirectoriesBelow(const Directory& base, const fs::path& relative) {
  int start = ::openat(base.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (start < 0) throw PlatformError("open directory", base.path(), lastError());
  Directory current(FileDescriptor(start), base.path());
  for (const fs::path& component : relative) {
    std::string name = componentName(component);
    if (name.empty() || name == "." || name == "/") continue;
    fs::path shown = current.pathOf(name);
    int fd = -1;
    // One round per race: create when missing, remove a link that is in the way, then open again.
    for (int round = 0; fd < 0 && round < kRounds; ++round) {
      fd = openBelow(current, name);
      if (fd >= 0) break;
      int reason = errno;
      if (reason == ENOENT) {
        // 0777 before the umask, unlike the 0700 of privateDirectoriesBelow.
        if (::mkdirat(current.descriptor(), name.c_str(), 0777) != 0 && errno != EEXIST) {
          throw PlatformError("create directory", shown, lastError());
        }
        continue;
      }
      if (reason != ELOOP && reason != ENOTDIR)
        throw PlatformError("open directory", shown, errorFrom(reason));
      struct stat status {};
      // The entry vanished between the open and this look; try again.
      if (::fstatat(current.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      // A regular file or other non-link in the way is an error, not removed.
      if (!S_ISLNK(status.st_mode))
        throw PlatformError("create directory", shown, errorFrom(ENOTDIR));
      // The link is an item of the account, not a way into somewhere else:
      // it goes, and what it pointed to stays as it was.
      if (::unlinkat(current.descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
        throw PlatformError("remove", shown, lastError());
      }
    }
    // After kRounds without opening it, the race is reported as EAGAIN.
    if (fd < 0) throw PlatformError("create directory", shown, errorFrom(EAGAIN));
    current = Directory(FileDescriptor(fd), shown);
  }
  return current;
}

bool entryExistsIn(const Directory& directory, std::string_view name) {
  // Does not follow links: a dangling link counts as existing here but not in fileExistsIn.
  struct stat status {};
  return ::fstatat(directory.descriptor(), std::string(name).c_str(), &status,
                   AT_SYMLINK_NOFOLLOW) == 0;
}

bool fileExistsIn(const Directory& directory, std::string_view name) {
  struct stat status {};
  return ::fstatat(directory.descriptor(), std::string(name).c_str(), &status, 0) == 0;
}

void removeEntry(const Directory& directory, std::string_view name) {
  const std::string entry(name);
  // Nearly everything removed is a file or a link, gone in this one call;
  // only what it refuses is looked at.
  if (::unlinkat(directory.descriptor(), entry.c_str(), 0) == 0 || errno == ENOENT) return;
  // Each round looks at what stands there now, since it may change between the checks.
  for (int round = 0; round < kRounds; ++round) {
    struct stat status {};
    if (::fstatat(directory.descriptor(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return;
      throw PlatformError("remove", directory.pathOf(entry), lastError());
    }
    if (!S_ISDIR(status.st_mode)) {
      if (::unlinkat(directory.descriptor(), entry.c_str(), 0) == 0 || errno == ENOENT) return;
      if (errno == EISDIR) continue;  // it became a directory meanwhile
      throw PlatformError("remove", directory.pathOf(entry), lastError());
    }
    // None when it was swapped for a link or file meanwhile; the loop then looks again.
    std::optional<Directory> inner = openSubdirectory(directory, entry);
    if (!inner) continue;  // it is no directory any more: look again
    // Children are removed through the opened directory, so a swap of `entry` cannot redirect the
    // removal elsewhere.
    for (const DirectoryEntry& child : listDirectory(*inner)) removeEntry(*inner, child.name);
    if (::unlinkat(directory.descriptor(), entry.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
      return;
    }
    // Something was put into it while we emptied it: empty it again.
    if (errno != ENOTEMPTY && errno != EEXIST) {
      throw PlatformError("remove", directory.pathOf(entry), lastError());
    }
  }
  // After kRounds in which something kept refilling or replacing it.
  throw PlatformError("remove", directory.pathOf(entry), errorFrom(ENOTEMPTY));
}

std::vector<DirectoryEntry> listDirectory(const Directory& directory) {
  // fdopendir takes over the descriptor it gets and closedir closes it, so a fresh one for "."
  // keeps the Directory's own descriptor open and reads from the start.
  int fd = ::openat(directory.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PlatformError("list directory", directory.path(), lastError());
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    std::error_code error = lastError();
    ::close(fd);
    throw PlatformError("list directory", directory.path(), error);
  }
  std::vector<DirectoryEntry> entries;
  // readdir returns null both at the end and on error; only errno tells the two apart.
  errno = 0;
  while (const dirent* item = ::readdir(stream)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry{name, std::nullopt};
    // When the file system reports no type, fstatat without following links fills it in; if that
    // fails too, isDirectory stays none. A link to a directory counts as not a directory.
    if (item->d_type != DT_UNKNOWN) {
      entry.isDirectory = item->d_type == DT_DIR;
    } else {
      struct stat status {};
      if (::fstatat(directory.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isDirectory = S_ISDIR(status.st_mode);
      }
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  // Captured before closedir, which may change errno.
  std::error_code error = errno != 0 ? lastError() : std::error_code();
  ::closedir(stream);
  if (error) throw PlatformError("list directory", directory.path(), error);
  return entries;
}

std::optional<EntryKind> entryKindIn(const Directory& directory, std::string_view name) {
  struct stat status {};
  if (::fstatat(directory.descriptor(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return std::nullopt;
  }
  // Links are not followed, so a link to a file or directory is reported as other.
  if (S_ISREG(status.st_mode)) return EntryKind::regularFile;
  if (S_ISDIR(status.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

bool removeEmptyDirectory(const Directory& directory, std::string_view name) {
  const std::string entry(name);
  struct stat status {};
  // Missing entries and non-directories give false without any attempt to remove them.
  if (::fstatat(directory.descriptor(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return false;
  }
  if (::unlinkat(directory.descriptor(), entry.c_str(), AT_REMOVEDIR) == 0) return true;
  // Not empty, vanished, or swapped for a non-directory meanwhile: false, nothing removed.
  if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT || errno == ENOTDIR) return false;
  throw PlatformError("remove", directory.pathOf(entry), lastError());
}

}  // namespace vesk::platform
