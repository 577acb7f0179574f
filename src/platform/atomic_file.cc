#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "platform/file_data.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

constexpr const char* kTemporaryMarker = ".vesk-tmp-";

std::error_code errorFrom(int code) { return std::error_code(code, std::generic_category()); }

bool anonymousFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Names the unnamed file `fd` `name` in `directory`. False when something
// already stands there.
bool linkAnonymousFile(int fd, const Directory& directory, const std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), directory.descriptor(), name.c_str(), AT_SYMLINK_FOLLOW) ==
      0) {
    return true;
  }
  if (errno != EEXIST) throw PlatformError("create", directory.pathOf(name), lastError());
  return false;
}

// Looks for the leftovers of dead writers in `directory` once while it is
// open: a look lists the whole directory, so looking again for every file
// replaced in it would make replacing its n files cost n listings of n
// entries.
void sweepOnce(const Directory& directory) {
  if (directory.leftoversSwept()) return;
  directory.noteLeftoversSwept();
  sweepStaleTemporariesIn(directory);
}

// Gives the unnamed file `fd` the name `name`, replacing what stands there:
// a new name appears in one step, an existing one is replaced through a
// temporary name and a rename.
void linkIntoPlace(int fd, const Directory& directory, const std::string& name) {
  if (linkAnonymousFile(fd, directory, name)) return;
  sweepOnce(directory);
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = temporaryName(name);
    if (::linkat(AT_FDCWD, self.c_str(), directory.descriptor(), temporary.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      if (::renameat(directory.descriptor(), temporary.c_str(), directory.descriptor(),
                     name.c_str()) != 0) {
        std::error_code error = lastError();
        ::unlinkat(directory.descriptor(), temporary.c_str(), 0);
        throw PlatformError("rename into place", directory.pathOf(name), error);
      }
      return;
    }
    if (errno != EEXIST) throw PlatformError("create", directory.pathOf(temporary), lastError());
  }
  throw PlatformError("create", directory.pathOf(temporary), errorFrom(EEXIST));
}

// Opens a new file under a name nobody else uses; throws on failure.
int openExclusive(const Directory& directory, const std::string& name, mode_t mode) {
  return ::openat(directory.descriptor(), name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

template <typename Fill>
void replaceIn(const Directory& directory, std::string_view name, std::optional<fs::perms> mode,
               Fill fill) {
  PendingFile file(directory, std::string(name), Existing::replace, 0666);
  fill(file.descriptor());
  if (mode && ::fchmod(file.descriptor(), static_cast<mode_t>(*mode)) != 0) {
    throw PlatformError("set permissions of", file.path(), lastError());
  }
  file.commit();
}

}  // namespace

// The process id and a counter keep concurrent writers apart, the clock
// keeps successive processes with a recycled id apart. The process id also
// tells a later writer whether the temporary's owner is still alive.
std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return "." + name + kTemporaryMarker + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(ticks % 1000000007);
}

namespace {

// Sweeps the temporaries in `directory` whose name starts with "." and
// `name`, or of any name when `name` is none.
void sweepTemporaries(const Directory& directory, const std::optional<std::string>& name) {
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectory(directory);
  } catch (const PlatformError&) {
    return;
  }
  const std::string_view marker = kTemporaryMarker;
  const std::string prefix = name ? "." + *name + kTemporaryMarker : std::string();
  for (const DirectoryEntry& entry : entries) {
    // "." + the item's name + the marker + the writer's process id + ...
    std::string_view found = entry.name;
    size_t at = name ? name->size() + 1 : found.rfind(marker);
    if (name ? !found.starts_with(prefix)
             : !found.starts_with(".") || at == std::string_view::npos || at < 2) {
      continue;
    }
    long owner = std::atol(entry.name.c_str() + at + marker.size());
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
      // A whole item on its way into place may be a directory tree.
      try {
        removeEntry(directory, entry.name);
      } catch (const PlatformError&) {
        // Left for a later sweep: it is no part of the item being written.
      }
    }
  }
}

}  // namespace

void sweepStaleTemporaries(const Directory& directory, const std::string& name) {
  sweepTemporaries(directory, name);
}

void sweepStaleTemporariesIn(const Directory& directory) {
  sweepTemporaries(directory, std::nullopt);
}

PendingFile::PendingFile(const Directory& directory, std::string name, Existing existing,
                         mode_t mode)
    : directory_(directory),
      name_(std::move(name)),
      path_(directory.pathOf(name_)),
      existing_(existing) {
  int fd = ::openat(directory.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    fd_ = FileDescriptor(fd);
    return;
  }
  if (!anonymousFilesUnsupported(errno)) throw PlatformError("create", path_, lastError());
  if (existing == Existing::fail) {
    // The real name itself, taken exclusively; it goes again on failure.
    fd = openExclusive(directory, name_, mode);
    if (fd < 0) throw PlatformError("create", path_, lastError());
    fd_ = FileDescriptor(fd);
    temporary_ = name_;
    return;
  }
  sweepOnce(directory);
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary_ = temporaryName(name_);
    fd = openExclusive(directory, temporary_, mode);
    if (fd < 0 && errno != EEXIST) {
      throw PlatformError("create", directory.pathOf(temporary_), lastError());
    }
  }
  if (fd < 0) throw PlatformError("create", directory.pathOf(temporary_), errorFrom(EEXIST));
  fd_ = FileDescriptor(fd);
}

PendingFile::~PendingFile() {
  // A truncated file would pass for a complete one, and on a full disk it
  // holds the very space the log still needs. (An unnamed file vanishes by
  // itself.)
  if (!committed_ && !temporary_.empty()) {
    ::unlinkat(directory_.descriptor(), temporary_.c_str(), 0);
  }
}

void PendingFile::commit() {
  if (temporary_.empty()) {
    if (existing_ == Existing::replace) {
      linkIntoPlace(fd_.get(), directory_, name_);
    } else if (!linkAnonymousFile(fd_.get(), directory_, name_)) {
      throw PlatformError("create", path_, errorFrom(EEXIST));
    }
    committed_ = true;
    if (fd_.close() != 0) throw PlatformError("write", path_, lastError());
    return;
  }
  if (fd_.close() != 0) throw PlatformError("write", path_, lastError());
  if (temporary_ != name_ && ::renameat(directory_.descriptor(), temporary_.c_str(),
                                        directory_.descriptor(), name_.c_str()) != 0) {
    throw PlatformError("rename into place", path_, lastError());
  }
  committed_ = true;
}

void writeFileIn(const Directory& directory, std::string_view name, std::string_view bytes,
                 std::optional<fs::perms> mode) {
  fs::path path = directory.pathOf(name);
  replaceIn(directory, name, mode, [&](int fd) { writeAll(fd, path, bytes); });
}

void copyFileIn(const fs::path& from, const Directory& directory, std::string_view name,
                std::optional<fs::perms> mode, const Advance& copied) {
  FileDescriptor source(openRegularFileForReading(from, FinalLink::follow));
  fs::path path = directory.pathOf(name);
  replaceIn(directory, name, mode,
            [&](int fd) { copyFileData(source.get(), from, fd, path, copied); });
}

}  // namespace vesk::platform
