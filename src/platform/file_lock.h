#pragma once

#include <filesystem>
#include <optional>

namespace vesk::platform {

// An exclusive advisory lock (flock) on an open directory, held until the
// object goes or the process ends. The kernel drops it when the process
// dies, so a crash never leaves a stale lock behind, and it lives on the
// directory itself: no file is left anywhere, and every name of the
// directory (a symbolic link to it, say) shares the one lock.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(int fd) : fd_(fd) {}
  ExclusiveLock(ExclusiveLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(ExclusiveLock&&) = delete;
  ~ExclusiveLock();

 private:
  int fd_;
};

// Takes the lock on the directory at `path` without waiting; none when
// another process holds it. Throws PlatformError when the directory cannot
// be opened or locked for another reason.
std::optional<ExclusiveLock> tryLockDirectory(const std::filesystem::path& path);

}  // namespace vesk::platform
