#include "platform/file_system.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/file_data.h"
#include "platform/interruption.h"
#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

constexpr const char* kTemporaryMarker = ".vesk-tmp-";

// Closes a descriptor on every path out of a function.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (delayed write errors) can be reported.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// A name in the destination's directory that no other writer uses: the
// process id and a counter keep concurrent runs apart, the clock keeps
// successive processes with a recycled id apart. The process id also tells
// a later writer whether the temporary's owner is still alive.
fs::path temporarySibling(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = "." + path.filename().string() + kTemporaryMarker + std::to_string(::getpid()) +
                     "-" + std::to_string(counter++) + "-" + std::to_string(ticks % 1000000007);
  return path.parent_path() / name;
}

// Removes temporaries of `path` whose writer died before renaming them into
// place (a crash, a kill), so they never pile up beside the file. A
// temporary of a live process is left alone: it may be mid-write.
void sweepStaleTemporaries(const fs::path& path) {
  std::string prefix = "." + path.filename().string() + kTemporaryMarker;
  std::vector<DirectoryEntry> entries;
  try {
    entries = listDirectory(path.parent_path());
  } catch (const PlatformError&) {
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    if (!entry.name.starts_with(prefix)) continue;
    long owner = std::atol(entry.name.c_str() + prefix.size());
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
      ::unlink((path.parent_path() / entry.name).c_str());
    }
  }
}

// An unnamed file in `directory`, invisible until it is linked into place,
// so a writer that dies leaves nothing behind. -1 with errno set on failure.
int openAnonymousFile(const fs::path& directory, mode_t mode) {
  return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool anonymousFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

fs::path directoryOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Names the anonymous file `fd` `path`, which appears complete in one step.
// False when something already stands at `path`.
bool linkAnonymousFile(int fd, const fs::path& path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) throw PlatformError("create", path, lastError());
  return false;
}

// Gives the anonymous file `fd` the name `path`, replacing what stands
// there: a new name appears in one step, an existing one is replaced
// through a temporary name and a rename.
void linkIntoPlace(int fd, const fs::path& path) {
  if (linkAnonymousFile(fd, path)) return;
  sweepStaleTemporaries(path);
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  fs::path temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = temporarySibling(path);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::error_code error = lastError();
        ::unlink(temporary.c_str());
        throw PlatformError("rename into place", path, error);
      }
      return;
    }
    if (errno != EEXIST) throw PlatformError("create", temporary, lastError());
  }
  throw PlatformError("create", temporary, std::make_error_code(std::errc::file_exists));
}

// For file systems without anonymous files: write a named temporary, then
// rename it over `path`; the temporary is removed again on any failure.
template <typename Fill>
void replaceThroughNamedTemporary(const fs::path& path, Fill fill) {
  sweepStaleTemporaries(path);
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporarySibling(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throw PlatformError("create", temporary, lastError());
  }
  if (fd < 0) throw PlatformError("create", temporary, std::make_error_code(std::errc::file_exists));
  FileDescriptor out(fd);
  try {
    fill(out.get());
    if (out.close() != 0) throw PlatformError("write", path, lastError());
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      throw PlatformError("rename into place", path, lastError());
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

// Writes a whole new file at `path`: into an anonymous file in the same
// directory (nothing is left behind if the process dies mid-write), which
// is then linked into place.
template <typename Fill>
void replaceAtomically(const fs::path& path, Fill fill) {
  int fd = openAnonymousFile(directoryOf(path), 0666);
  if (fd < 0) {
    if (anonymousFilesUnsupported(errno)) return replaceThroughNamedTemporary(path, fill);
    throw PlatformError("create", path, lastError());
  }
  FileDescriptor out(fd);
  fill(out.get());
  linkIntoPlace(out.get(), path);
  if (out.close() != 0) throw PlatformError("write", path, lastError());
}

void copyTree(const fs::path& from, const fs::path& to, TopLink top = TopLink::copyAsLink);

// The copy is written unnamed and linked in when complete, so an
// interrupted copy never leaves a truncated file under the real name.
void copyRegularFile(const fs::path& from, const fs::path& to, const struct stat& status) {
  FileDescriptor in(openRegularFileForReading(from, FinalLink::follow));
  bool anonymous = true;
  int fd = openAnonymousFile(directoryOf(to), 0600);
  if (fd < 0 && anonymousFilesUnsupported(errno)) {
    anonymous = false;
    fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) throw PlatformError("create", to, lastError());
  FileDescriptor out(fd);
  try {
    copyFileData(in.get(), from, out.get(), to);
    ::fchmod(out.get(), status.st_mode & 07777);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(out.get(), times);
    if (anonymous && !linkAnonymousFile(out.get(), to)) {
      throw PlatformError("create", to, std::make_error_code(std::errc::file_exists));
    }
    if (out.close() != 0) throw PlatformError("write", to, lastError());
  } catch (...) {
    // A truncated copy would pass for the original in a backup, and on a
    // full disk it holds the very space the log still needs. (An anonymous
    // file vanishes by itself; a named one must go.)
    if (!anonymous) ::unlink(to.c_str());
    throw;
  }
}

void copyDirectory(const fs::path& from, const fs::path& to, const struct stat& status) {
  if (::mkdir(to.c_str(), 0700) != 0) throw PlatformError("create directory", to, lastError());
  for (const DirectoryEntry& entry : listDirectory(from)) {
    copyTree(from / entry.name, to / entry.name);
  }
  ::chmod(to.c_str(), status.st_mode & 07777);
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ::utimensat(AT_FDCWD, to.c_str(), times, 0);
}

void copyLink(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::path target = fs::read_symlink(from, error);
  if (error) throw PlatformError("read link", from, error);
  if (::symlink(target.c_str(), to.c_str()) != 0) throw PlatformError("create link", to, lastError());
}

void copyTree(const fs::path& from, const fs::path& to, TopLink top) {
  // Between two entries is where a copy can stop with nothing half-written.
  if (interruptionRequested()) {
    throw PlatformError("copy", from, std::make_error_code(std::errc::interrupted));
  }
  struct stat status {};
  int found = top == TopLink::copyTarget ? ::stat(from.c_str(), &status)
                                         : ::lstat(from.c_str(), &status);
  if (found != 0) throw PlatformError("copy", from, lastError());
  if (S_ISLNK(status.st_mode)) {
    copyLink(from, to);
  } else if (S_ISDIR(status.st_mode)) {
    copyDirectory(from, to, status);
  } else if (S_ISREG(status.st_mode)) {
    copyRegularFile(from, to, status);
  }
}

}  // namespace

bool fileExists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool directoryExists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool entryExists(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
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

void createDirectories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) throw PlatformError("create directory", path, error);
}

void removeItem(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) throw PlatformError("remove", path, error);
}

void copyItem(const fs::path& from, const fs::path& to, TopLink top) {
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0) {
    throw PlatformError("copy to", to, std::make_error_code(std::errc::file_exists));
  }
  copyTree(from, to, top);
}

std::string readFile(const fs::path& path) {
  FileDescriptor in(openRegularFileForReading(path, FinalLink::follow));
  std::string bytes;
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
    for (size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      line.append(chunk.substr(0, end));
      each(line);
      line.clear();
      chunk.remove_prefix(end + 1);
    }
    line.append(chunk);
  });
  if (!line.empty()) each(line);
}

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
  replaceAtomically(path, [&](int fd) { writeAll(fd, path, bytes); });
}

void copyFileAtomically(const fs::path& from, const fs::path& to) {
  FileDescriptor in(openRegularFileForReading(from, FinalLink::follow));
  replaceAtomically(to, [&](int fd) { copyFileData(in.get(), from, fd, to); });
}

void setPermissions(const fs::path& path, fs::perms permissions) {
  std::error_code error;
  fs::permissions(path, permissions, fs::perm_options::replace, error);
  if (error) throw PlatformError("set permissions of", path, error);
}

std::vector<DirectoryEntry> listDirectory(const fs::path& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) throw PlatformError("list directory", path, lastError());
  std::vector<DirectoryEntry> entries;
  errno = 0;
  while (const dirent* item = ::readdir(directory)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry{name, std::nullopt};
    if (item->d_type != DT_UNKNOWN) {
      entry.isDirectory = item->d_type == DT_DIR;
    } else {
      struct stat status {};
      if (::lstat((path / name).c_str(), &status) == 0) entry.isDirectory = S_ISDIR(status.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  std::error_code error = errno != 0 ? lastError() : std::error_code();
  ::closedir(directory);
  if (error) throw PlatformError("list directory", path, error);
  return entries;
}

fs::path currentDirectory() {
  std::error_code error;
  fs::path path = fs::current_path(error);
  if (error) throw PlatformError("read current directory", ".", error);
  return path;
}

}  // namespace vesk::platform
