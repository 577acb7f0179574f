#include "platform/tree_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/extended_attributes.h"
#include "platform/file_data.h"
#include "platform/file_descriptor.h"
#include "platform/interruption.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

// A peer that keeps changing an item while we move it costs one more round
// each time; the bound keeps one that never stops from holding the run.
constexpr int kRounds = 100;

std::error_code errorFrom(int code) { return std::error_code(code, std::generic_category()); }

// A copy made by the installer must not hand anyone the rights of the
// file's owner: under root, a copied set-uid file would run as root.
mode_t copiedMode(mode_t mode) { return mode & 01777; }

void keepTimes(int fd, const struct stat& status) {
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ::futimens(fd, times);
}

// Copies the open regular file `in` (its state `status`) to `name` of `to`.
void copyOpenFile(int in, const struct stat& status, const fs::path& from, const Directory& to,
                  const std::string& name, Existing existing, const Advance& copied = {}) {
  PendingFile file(to, name, existing, 0600);
  copyFileData(in, from, file.descriptor(), file.path(), copied);
  ::fchmod(file.descriptor(), copiedMode(status.st_mode));
  copyUserAttributes(in, from, file.descriptor(), file.path());
  keepTimes(file.descriptor(), status);
  file.commit();
}

std::string linkTarget(const Directory& directory, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t size = ::readlinkat(directory.descriptor(), name.c_str(), target.data(), target.size());
    if (size < 0) throw PlatformError("read link", directory.pathOf(name), lastError());
    if (static_cast<size_t>(size) < target.size()) {
      target.resize(static_cast<size_t>(size));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

void createLink(const std::string& target, const Directory& to, const std::string& name) {
  if (::symlinkat(target.c_str(), to.descriptor(), name.c_str()) != 0) {
    throw PlatformError("create link", to.pathOf(name), lastError());
  }
}

// The directory `name` of `to`, created (0700 until its own mode is known)
// unless it is there already.
Directory destinationDirectory(const Directory& to, const std::string& name, Existing existing) {
  if (::mkdirat(to.descriptor(), name.c_str(), 0700) != 0 &&
      (existing == Existing::fail || errno != EEXIST)) {
    throw PlatformError("create directory", to.pathOf(name), lastError());
  }
  std::optional<Directory> directory = openSubdirectory(to, name);
  if (!directory) throw PlatformError("create directory", to.pathOf(name), errorFrom(ENOTDIR));
  return std::move(*directory);
}

// Gives the copy of directory `source` its attributes, once its content is in.
void finishDirectory(const Directory& source, const struct stat& status, const Directory& copy,
                     DirectoryAccess directories) {
  copyUserAttributes(source.descriptor(), source.path(), copy.descriptor(), copy.path());
  if (directories == DirectoryAccess::usual)
    ::fchmod(copy.descriptor(), copiedMode(status.st_mode));
  keepTimes(copy.descriptor(), status);
}

void copyItemOf(const Directory& from, const std::string& fromName, const Directory& to,
                const std::string& toName, bool followTop, DirectoryAccess directories,
                const Advance& copied) {
  // Between two entries is where a copy can stop with nothing half-written.
  if (interruptionRequested()) {
    throw PlatformError("copy", from.pathOf(fromName), errorFrom(EINTR));
  }
  const int follow = followTop ? 0 : O_NOFOLLOW;
  struct stat status {};
  if (::fstatat(from.descriptor(), fromName.c_str(), &status,
                followTop ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    throw PlatformError("copy", from.pathOf(fromName), lastError());
  }
  if (S_ISLNK(status.st_mode)) {
    createLink(linkTarget(from, fromName), to, toName);
  } else if (S_ISDIR(status.st_mode)) {
    int fd =
        ::openat(from.descriptor(), fromName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
    if (fd < 0) throw PlatformError("list directory", from.pathOf(fromName), lastError());
    Directory source(FileDescriptor(fd), from.pathOf(fromName));
    ::fstat(source.descriptor(), &status);
    Directory copy = destinationDirectory(to, toName, Existing::fail);
    for (const DirectoryEntry& entry : listDirectory(source)) {
      copyItemOf(source, entry.name, copy, entry.name, false, directories, copied);
    }
    finishDirectory(source, status, copy, directories);
  } else if (S_ISREG(status.st_mode)) {
    // Without waiting: a FIFO put under the name since the look above must
    // not stop the copy, and is left out like any FIFO.
    int fd =
        ::openat(from.descriptor(), fromName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | follow);
    if (fd < 0) throw PlatformError("open", from.pathOf(fromName), lastError());
    FileDescriptor in(fd);
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    copyOpenFile(in.get(), status, from.pathOf(fromName), to, toName, Existing::fail, copied);
    if (copied) copied(1, 0);
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameContent(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Moves one entry across file systems; true when it is done, false when it
// changed under us and needs another round.
bool moveAcrossOnce(const Directory& from, const std::string& name, const Directory& to,
                    const std::string& toName, DirectoryAccess directories) {
  struct stat status {};
  if (::fstatat(from.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    throw PlatformError("move", from.pathOf(name), lastError());
  }
  if (S_ISDIR(status.st_mode)) {
    std::optional<Directory> source = openSubdirectory(from, name);
    if (!source) return false;
    ::fstat(source->descriptor(), &status);
    Directory copy = destinationDirectory(to, toName, Existing::replace);
    for (const DirectoryEntry& entry : listDirectory(*source)) {
      for (int round = 0; !moveAcrossOnce(*source, entry.name, copy, entry.name, directories);) {
        if (++round == kRounds)
          throw PlatformError("move", source->pathOf(entry.name), errorFrom(EAGAIN));
      }
    }
    finishDirectory(*source, status, copy, directories);
    if (::unlinkat(from.descriptor(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
      return true;
    // Something was saved into it while we moved its content: go again.
    if (errno == ENOTEMPTY || errno == EEXIST) return false;
    throw PlatformError("remove", from.pathOf(name), lastError());
  }
  if (S_ISREG(status.st_mode)) {
    int fd =
        ::openat(from.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return true;
      if (errno == ELOOP) return false;
      throw PlatformError("open", from.pathOf(name), lastError());
    }
    FileDescriptor in(fd);
    struct stat copied {};
    // Something else put under the name since the look above: look again.
    if (::fstat(in.get(), &copied) != 0 || !S_ISREG(copied.st_mode)) return false;
    copyOpenFile(in.get(), copied, from.pathOf(name), to, toName, Existing::replace);
    // Remove the very file that was copied, never one put in its place.
    struct stat now {};
    if (::fstatat(from.descriptor(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(now, copied)) {
      return false;
    }
    if (::unlinkat(from.descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
      throw PlatformError("remove", from.pathOf(name), lastError());
    }
    // A write that landed after the copy began still reaches the copy.
    struct stat after {};
    ::fstat(in.get(), &after);
    if (!sameContent(after, copied)) {
      ::lseek(in.get(), 0, SEEK_SET);
      copyOpenFile(in.get(), after, from.pathOf(name), to, toName, Existing::replace);
    }
    return true;
  }
  if (S_ISLNK(status.st_mode)) {
    std::string target = linkTarget(from, name);
    removeEntry(to, toName);
    createLink(target, to, toName);
  }
  // Sockets, FIFOs and devices hold no data to keep.
  if (::unlinkat(from.descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
    if (errno == EISDIR) return false;
    throw PlatformError("remove", from.pathOf(name), lastError());
  }
  return true;
}

}  // namespace

void copyEntry(const Directory& from, std::string_view fromName, const Directory& to,
               std::string_view toName, TopLink top, DirectoryAccess directories,
               const Advance& copied) {
  copyItemOf(from, std::string(fromName), to, std::string(toName), top == TopLink::copyTarget,
             directories, copied);
}

void moveEntry(const Directory& from, std::string_view fromName, const Directory& to,
               std::string_view toName, DirectoryAccess directories) {
  const std::string source(fromName);
  const std::string destination(toName);
  if (::renameat2(from.descriptor(), source.c_str(), to.descriptor(), destination.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return;
  }
  // A file system that cannot promise not to replace: the destination was
  // free when the caller chose it, so a plain rename does.
  if (errno == EINVAL &&
      ::renameat(from.descriptor(), source.c_str(), to.descriptor(), destination.c_str()) == 0) {
    return;
  }
  if (errno != EXDEV) throw PlatformError("move", from.pathOf(source), lastError());
  // A copy that could never be removed from its place would only cost time
  // and space: find out first whether it can.
  if (::faccessat(from.descriptor(), ".", W_OK, AT_EACCESS) != 0) {
    throw PlatformError("move", from.pathOf(source), lastError());
  }
  for (int round = 0; !moveAcrossOnce(from, source, to, destination, directories);) {
    if (++round == kRounds) throw PlatformError("move", from.pathOf(source), errorFrom(EAGAIN));
  }
}

namespace {

// Moves `temporary` of `directory` to `name`: over what stands there by
// swapping the two in one step (the old item is left at `temporary`), or
// to the free name. True when the old item now stands at `temporary`.
bool swapIntoPlace(const Directory& directory, const std::string& temporary,
                   const std::string& name) {
  const int fd = directory.descriptor();
  for (int round = 0; round < kRounds; ++round) {
    if (::renameat2(fd, temporary.c_str(), fd, name.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == ENOENT) {
      if (::renameat2(fd, temporary.c_str(), fd, name.c_str(), RENAME_NOREPLACE) == 0) return false;
      if (errno == EEXIST) continue;  // it came back meanwhile
      if (errno != EINVAL)
        throw PlatformError("rename into place", directory.pathOf(name), lastError());
    } else if (errno != EINVAL) {
      throw PlatformError("rename into place", directory.pathOf(name), lastError());
    }
    // A file system that cannot swap: the old item steps aside under a
    // temporary name of its own, for the one moment the name stands empty.
    std::string aside = temporaryName(name);
    bool moved = ::renameat(fd, name.c_str(), fd, aside.c_str()) == 0;
    if (!moved && errno != ENOENT) {
      throw PlatformError("rename into place", directory.pathOf(name), lastError());
    }
    if (::renameat(fd, temporary.c_str(), fd, name.c_str()) != 0) {
      std::error_code error = lastError();
      if (moved) ::renameat(fd, aside.c_str(), fd, name.c_str());
      throw PlatformError("rename into place", directory.pathOf(name), error);
    }
    if (moved) removeEntry(directory, aside);
    return false;
  }
  throw PlatformError("rename into place", directory.pathOf(name), errorFrom(EAGAIN));
}

}  // namespace

void replaceEntryWithCopy(
    const Directory& from, std::string_view fromName, const Directory& to, std::string_view name,
    const Advance& copied,
    const std::function<void(const Directory& directory, const std::string& temporary)>& keepOld) {
  const std::string target(name);
  const std::string temporary = temporaryName(target);
  try {
    copyItemOf(from, std::string(fromName), to, temporary, false, DirectoryAccess::usual, copied);
    if (swapIntoPlace(to, temporary, target)) {
      if (keepOld) {
        keepOld(to, temporary);
      } else {
        removeEntry(to, temporary);
      }
    }
  } catch (...) {
    // Whatever stands at our temporary is a copy not yet in place, or the
    // old item already replaced: neither is wanted any more.
    try {
      removeEntry(to, temporary);
    } catch (const PlatformError&) {
    }
    throw;
  }
}

bool replaceEmptyFolderWithCopy(const Directory& from, std::string_view fromName,
                                const Directory& to, std::string_view name, const Advance& copied) {
  const std::string target(name);
  const std::string temporary = temporaryName(target);
  const int fd = to.descriptor();
  try {
    copyItemOf(from, std::string(fromName), to, temporary, false, DirectoryAccess::usual, copied);
    if (!swapIntoPlace(to, temporary, target)) return true;
    // The folder now stands at the temporary name; only an empty one goes.
    if (::unlinkat(fd, temporary.c_str(), AT_REMOVEDIR) == 0) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) {
      throw PlatformError("remove", to.pathOf(temporary), lastError());
    }
    // Something was saved into it since it was found empty: the folder
    // goes back in one step, and the copy goes.
    if (::renameat2(fd, temporary.c_str(), fd, target.c_str(), RENAME_EXCHANGE) != 0) {
      throw PlatformError("rename into place", to.pathOf(target), lastError());
    }
    removeEntry(to, temporary);
    return false;
  } catch (...) {
    // Our copy, when it is what stands at the temporary name.
    struct stat status {};
    if (::fstatat(fd, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(status.st_mode)) {
      ::unlinkat(fd, temporary.c_str(), 0);
    }
    throw;
  }
}

void replaceEntryWithMove(const Directory& from, std::string_view fromName, const Directory& to,
                          std::string_view name) {
  const std::string source(fromName);
  const std::string target(name);
  const std::string aside = temporaryName(target);
  const int fd = to.descriptor();
  bool stepped = ::renameat(fd, target.c_str(), fd, aside.c_str()) == 0;
  if (!stepped && errno != ENOENT) {
    throw PlatformError("move back", to.pathOf(target), lastError());
  }
  if (::renameat2(from.descriptor(), source.c_str(), fd, target.c_str(), RENAME_NOREPLACE) != 0) {
    std::error_code error = lastError();
    if (stepped) ::renameat(fd, aside.c_str(), fd, target.c_str());
    if (error == std::errc::cross_device_link) {
      replaceEntryWithCopy(from, fromName, to, name);
      return;
    }
    throw PlatformError("move back", to.pathOf(target), error);
  }
  if (stepped) removeEntry(to, aside);
}

namespace {

// Whether two regular files, whose statuses are given, hold the same
// bytes under the same mode and modification time.
bool sameRegularFile(const Directory& a, const std::string& first, const struct stat& statusA,
                     const Directory& b, const std::string& second, const struct stat& statusB) {
  if (!S_ISREG(statusA.st_mode) || !S_ISREG(statusB.st_mode) ||
      statusA.st_mode != statusB.st_mode || statusA.st_size != statusB.st_size ||
      statusA.st_mtim.tv_sec != statusB.st_mtim.tv_sec ||
      statusA.st_mtim.tv_nsec != statusB.st_mtim.tv_nsec) {
    return false;
  }
  FileDescriptor fileA(
      ::openat(a.descriptor(), first.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  FileDescriptor fileB(
      ::openat(b.descriptor(), second.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fileA.get() < 0 || fileB.get() < 0) return false;
  std::vector<char> bufferA(1 << 16);
  std::vector<char> bufferB(1 << 16);
  while (true) {
    ssize_t readA = ::read(fileA.get(), bufferA.data(), bufferA.size());
    if (readA < 0) return false;
    size_t filled = 0;
    while (filled < static_cast<size_t>(readA)) {
      ssize_t readB = ::read(fileB.get(), bufferB.data() + filled, readA - filled);
      if (readB <= 0) return false;
      filled += readB;
    }
    if (readA == 0) return ::read(fileB.get(), bufferB.data(), 1) == 0;
    if (std::memcmp(bufferA.data(), bufferB.data(), readA) != 0) return false;
  }
}

std::optional<std::string> linkTargetIfAny(const Directory& directory, const std::string& name) {
  std::vector<char> buffer(4096);
  ssize_t length = ::readlinkat(directory.descriptor(), name.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<size_t>(length) == buffer.size()) return std::nullopt;
  return std::string(buffer.data(), length);
}

}  // namespace

bool sameItem(const Directory& a, std::string_view nameA, const Directory& b,
              std::string_view nameB) {
  const std::string first(nameA);
  const std::string second(nameB);
  struct stat statusA {};
  struct stat statusB {};
  if (::fstatat(a.descriptor(), first.c_str(), &statusA, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(b.descriptor(), second.c_str(), &statusB, AT_SYMLINK_NOFOLLOW) != 0 ||
      (statusA.st_mode & S_IFMT) != (statusB.st_mode & S_IFMT)) {
    return false;
  }
  if (S_ISREG(statusA.st_mode)) return sameRegularFile(a, first, statusA, b, second, statusB);
  if (S_ISLNK(statusA.st_mode)) {
    std::optional<std::string> targetA = linkTargetIfAny(a, first);
    return targetA && targetA == linkTargetIfAny(b, second);
  }
  // A directory's mode is not compared: a backup makes the folders it
  // copies private to their owner.
  if (!S_ISDIR(statusA.st_mode)) return false;
  std::optional<Directory> innerA = openSubdirectory(a, first);
  std::optional<Directory> innerB = openSubdirectory(b, second);
  if (!innerA || !innerB) return false;
  try {
    std::vector<DirectoryEntry> entriesA = listDirectory(*innerA);
    std::vector<DirectoryEntry> entriesB = listDirectory(*innerB);
    if (entriesA.size() != entriesB.size()) return false;
    for (const DirectoryEntry& entry : entriesA) {
      if (!sameItem(*innerA, entry.name, *innerB, entry.name)) return false;
    }
  } catch (const PlatformError&) {
    return false;
  }
  return true;
}

void removeEntryWhole(const Directory& directory, std::string_view name) {
  const std::string entry(name);
  struct stat status {};
  if (::fstatat(directory.descriptor(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    throw PlatformError("remove", directory.pathOf(entry), lastError());
  }
  // Only a directory can be caught half-removed; anything else goes in one
  // step by itself.
  if (!S_ISDIR(status.st_mode)) {
    removeEntry(directory, entry);
    return;
  }
  const std::string temporary = temporaryName(entry);
  if (::renameat(directory.descriptor(), entry.c_str(), directory.descriptor(),
                 temporary.c_str()) != 0) {
    if (errno == ENOENT) return;
    throw PlatformError("remove", directory.pathOf(entry), lastError());
  }
  removeEntry(directory, temporary);
}

}  // namespace vesk::platform
