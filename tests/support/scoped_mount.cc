/*
 * Lets tests mount small or read-only file systems of their own and measure space on them.
 * mountingUnavailable() enters a private mount namespace once and reports why that failed. Each
 * ScopedMount factory mounts and returns a guard that unmounts when it goes. The free functions
 * measure free and allocated space and fill a file system until an exact number of bytes stays
 * free.
 */
#include "support/scoped_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vesk::testing {
namespace {

std::string reasonOf(const char* call, int error) {
  return std::string(call) + ": " + std::strerror(error);
}

// Reads errno, so it must follow the failing call before anything else can change errno.
[[noreturn]] void fail(const char* call, const std::filesystem::path& path) {
  throw std::runtime_error(reasonOf(call, errno) + " (" + path.string() + ")");
}

std::string enterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) return reasonOf("unshare(CLONE_NEWNS)", errno);
  // Without this, mounts below a shared "/" would still propagate outwards.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return reasonOf("mount(MS_PRIVATE)", errno);
  }
  return {};
}

}  // namespace

std::string mountingUnavailable() {
  // The function-local static enters the namespace at most once per process. Every later call
  // returns the first outcome, failure included.
  static const std::string reason = enterPrivateMountNamespace();
  return reason;
}

ScopedMount ScopedMount::tmpfs(const std::filesystem::path& at, std::uint64_t bytes) {
  // For example, 1048576 bytes gives "size=1048576,mode=0755".
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    fail("mount tmpfs", at);
  }
  return ScopedMount(at);
}

ScopedMount ScopedMount::readOnlyBind(const std::filesystem::path& path) {
  if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("bind", path);
  // The guard exists before the remount, so a failing remount still unmounts the bind as the
  // exception unwinds.
  ScopedMount guard(path);
  // A bind mount takes the read-only flag only on a remount.
  if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    fail("remount read-only", path);
  }
  return guard;
}

ScopedMount ScopedMount::bind(const std::filesystem::path& source,
                              const std::filesystem::path& at) {
  if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("bind", at);
  return ScopedMount(at);
}

ScopedMount::ScopedMount(ScopedMount&& other) noexcept : at_(std::move(other.at_)) {
  // An emptied path tells the source's destructor to leave the mount alone.
  other.at_.clear();
}

ScopedMount::~ScopedMount() {
  if (at_.empty()) return;
  // If a plain unmount fails, for example because the mount is busy, a lazy detach is tried.
  if (::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
}

std::uint64_t freeBytes(const std::filesystem::path& path) {
  struct statvfs status {};
  if (::statvfs(path.c_str(), &status) != 0) fail("statvfs", path);
  // For example, 100 available blocks of 4096 bytes give 409600.
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

std::uint64_t allocatedBytes(const std::filesystem::path& root) {
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat status {};
    // lstat does not follow symlinks, and st_blocks counts 512-byte units. A one-byte file on
    // tmpfs with 4096-byte pages shows 8 blocks, that is 4096 bytes.
    if (::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      total += static_cast<std::uint64_t>(status.st_blocks) * 512;
    }
  }
  return total;
}

void fillLeaving(const std::filesystem::path& file, std::uint64_t bytes) {
  std::uint64_t available = freeBytes(file.parent_path());
  if (available < bytes) {
    throw std::runtime_error("only " + std::to_string(available) + " bytes free, wanted " +
                             std::to_string(bytes));
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("open", file);
  // posix_fallocate rejects a zero length, so an exact fit just leaves an empty file. With 10 MiB
  // free and bytes of 1 MiB, it allocates 9 MiB.
  int error =
      available == bytes ? 0 : ::posix_fallocate(fd, 0, static_cast<off_t>(available - bytes));
  ::close(fd);
  if (error != 0) {
    // posix_fallocate returns its error instead of setting errno, so the error is moved into errno
    // for fail().
    errno = error;
    fail("posix_fallocate", file);
  }
}

}  // namespace vesk::testing
