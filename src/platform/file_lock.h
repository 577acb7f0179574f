#pragma once

#include <filesystem>
#include <optional>

namespace vesk::platform {

// An exclusive advisory lock (flock) on a file, held until the object goes
// or the process ends. The kernel drops it when the process dies, so a
// crash never leaves a stale lock behind.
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

// Takes the lock on `path` (created when missing) without waiting; none
// when another process holds it. Throws PlatformError when the file cannot
// be opened or locked for another reason.
std::optional<ExclusiveLock> tryLockExclusive(const std::filesystem::path& path);

}  // namespace vesk::platform
