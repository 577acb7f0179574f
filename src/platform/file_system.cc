/*
 * Implements the file-system functions with POSIX calls, reporting failures as PlatformError with
 * the operation, path and OS reason. Existence checks use stat when links are followed and lstat
 * when the entry itself counts, and they never throw. Creating, copying, moving and writing first
 * open the parent directory with parentFor, then pass that Directory and the bare name to
 * directory-relative helpers (copyEntry, moveEntry, writeFileIn, removeEntry). Reads go through
 * openRegularFileForReading and readChunks.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/directory.h"
#include "platform/file_data.h"
#include "platform/file_descriptor.h"
#include "platform/platform_error.h"
#include "platform/tree_copy.h"

namespace vesk::platform {
namespace {

// A bare name such as "log.txt" has no parent path, so its directory is "."; "a/b.txt" gives "a".
fs::path directoryOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The directory holding `path`, opened to work on `path`; a failure is
// reported as `operation` on `path` itself, which is what the caller tried.
Directory parentFor(const fs::path& path, std::string_view operation) {
  // O_DIRECTORY makes a parent that is not a directory fail here, at the open; O_CLOEXEC keeps the
  // descriptor from being inherited by child processes.
  int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PlatformError(operation, path, lastError());
  return Directory(FileDescriptor(fd), directoryOf(path));
}

std::string nameOf(const fs::path& path) { return path.filename().string(); }

}  // namespace

bool fileExists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::error_code statError(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return {};
  return lastError();
}

bool directoryExists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool entryExists(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool isSymbolicLink(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

LinkResolution resolveLink(const fs::path& path) {
  if (!isSymbolicLink(path)) return {LinkResolution::State::notALink, {}};
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  // realpath fails with ENOENT or ENOTDIR when some link on the way leads nowhere, and with ELOOP
  // on a cycle.
  if (resolved) return {LinkResolution::State::resolved, resolved.get()};
  if (errno == ELOOP) return {LinkResolution::State::loops, {}};
  // Any other reason (EACCES, say) means the end cannot be found out, so it throws.
  if (errno != ENOENT && errno != ENOTDIR) throw PlatformError("resolve link", path, lastError());
  // Where it would lead once its target is made: the part that exists
  // resolved, the rest as written.
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  // A relative target counts from the link's own directory: a link /opt/x holding "../y" gives
  // weakly_canonical("/opt/../y"), that is "/y".
  if (!error) target = fs::weakly_canonical(path.parent_path() / target, error);
  return {LinkResolution::State::dangling, error ? fs::path() : target};
}

bool regularFileExists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool executableFileExists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

void createDirectories(const fs::path& path, DirectoryAccess access) {
  if (access == DirectoryAccess::usual) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw PlatformError("create directory", path, error);
    return;
  }
  // Builds the path one component at a time: "/a/b" tries mkdir on "/", "/a", then "/a/b", so each
  // directory made here gets 0700.
  fs::path prefix;
  for (const fs::path& component : path) {
    prefix /= component;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int reason = errno;
    // Existing directories, including "/", are passed over untouched and keep their mode.
    if (reason == EEXIST && directoryExists(prefix)) continue;
    // Something other than a directory in the way reports ENOTDIR for the whole path, not EEXIST.
    if (reason == EEXIST) reason = ENOTDIR;
    throw PlatformError("create directory", path, std::error_code(reason, std::generic_category()));
  }
}

void removeItem(const fs::path& path) {
  std::optional<Directory> parent;
  try {
    parent = openDirectoryIfExists(directoryOf(path));
  } catch (const PlatformError& error) {
    // A missing parent yields no Directory and nothing to remove; other failures are renamed as
    // "remove" of the item itself.
    throw PlatformError("remove", path, error.code());
  }
  if (parent) removeEntry(*parent, nameOf(path));
}

void copyItem(const fs::path& from, const fs::path& to, TopLink top, DirectoryAccess directories,
              const Advance& copied) {
  struct stat status {};
  // lstat, so a dangling link at `to` counts as already there.
  if (::lstat(to.c_str(), &status) == 0) {
    throw PlatformError("copy to", to, std::make_error_code(std::errc::file_exists));
  }
  Directory source = parentFor(from, "copy");
  // With copyTarget a top-level link is followed, so the target's type picks the operation name
  // below.
  int follow = top == TopLink::copyTarget ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(source.descriptor(), nameOf(from).c_str(), &status, follow) != 0) {
    throw PlatformError("copy", from, lastError());
  }
  // A destination folder that is missing fails the creation of the copy.
  const char* creation = S_ISDIR(status.st_mode)   ? "create directory"
                         : S_ISLNK(status.st_mode) ? "create link"
                                                   : "create";
  copyEntry(source, nameOf(from), parentFor(to, creation), nameOf(to), top, directories, copied);
}

void moveItem(const fs::path& from, const fs::path& to, DirectoryAccess directories) {
  moveEntry(parentFor(from, "move"), nameOf(from), parentFor(to, "move"), nameOf(to), directories);
}

std::string readFile(const fs::path& path) {
  FileDescriptor in(openRegularFileForReading(path, FinalLink::follow));
  std::string bytes;
  // Reads in 65536-byte chunks.
  readChunks(in.get(), path, 1 << 16, [&](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

void checkReadable(const fs::path& path) {
  FileDescriptor opened(openRegularFileForReading(path, FinalLink::refuse));
}

void forEachLine(const fs::path& path, const std::function<void(std::string_view)>& each) {
  FileDescriptor in(openRegularFileForReading(path, FinalLink::refuse));
  std::string line;
  readChunks(in.get(), path, 1 << 16, [&](std::string_view chunk) {
    // A line split across chunks builds up in `line` across calls: chunks "ab\nc" and "d\n" give
    // "ab", then "cd".
    for (size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      line.append(chunk.substr(0, end));
      each(line);
      line.clear();
      chunk.remove_prefix(end + 1);
    }
    line.append(chunk);
  });
  // Text after the last line feed is reported last; a file ending in "\n" adds no empty line.
  if (!line.empty()) each(line);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
  writeFileIn(parentFor(path, "create"), nameOf(path), bytes);
}

void copyFileAtomically(const fs::path& from, const fs::path& to) {
  copyFileIn(from, parentFor(to, "create"), nameOf(to));
}

void setPermissions(const fs::path& path, fs::perms permissions) {
  // Never through a link: whoever may write beside the item would choose
  // what else gets the mode.
  if (::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(permissions), AT_SYMLINK_NOFOLLOW) !=
      0) {
    // errno is kept before isSymbolicLink, whose lstat may overwrite it.
    std::error_code error = lastError();
    // A link at `path` is reported as such instead of by the OS reason.
    if (isSymbolicLink(path)) throw PlatformError("set permissions of", path, "a symbolic link");
    throw PlatformError("set permissions of", path, error);
  }
}

std::vector<DirectoryEntry> listDirectory(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PlatformError("list directory", path, lastError());
  return listDirectory(Directory(FileDescriptor(fd), path));
}

std::optional<std::chrono::system_clock::time_point> modificationTime(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  // Seconds plus nanoseconds since the epoch: tv_sec 10 and tv_nsec 500000000 give 10.5 s, cast to
  // system_clock's tick.
  auto since = std::chrono::seconds(status.st_mtim.tv_sec) +
               std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

fs::path currentDirectory() {
  std::error_code error;
  fs::path path = fs::current_path(error);
  // The error names "." as its path, since no path could be read.
  if (error) throw PlatformError("read current directory", ".", error);
  return path;
}

}  // namespace vesk::platform
