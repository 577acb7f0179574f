/*
 * Takes a non-blocking exclusive flock on a directory opened read-only and hands the descriptor to
 * an ExclusiveLock, whose destructor closes it and so releases the lock.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_error.h"

namespace vesk::platform {

ExclusiveLock::~ExclusiveLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<ExclusiveLock> tryLockDirectory(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw PlatformError("open directory", path, lastError());
  // Wrapped before locking so the descriptor is closed on every way out, the throw and the none
  // below included.
  ExclusiveLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw PlatformError("lock", path, lastError());
  }
  return lock;
}

}  // namespace vesk::platform
