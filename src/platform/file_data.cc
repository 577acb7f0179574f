#include "platform/file_data.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

// Where someone watches the copy, it goes in pieces this large, so that a
// large file shows progress on a slow disk too. The extra system calls
// cost nothing measurable: 512 MiB copy in the same time either way.
constexpr size_t kWatchedPiece = 8 << 20;

bool cloneWhole(int in, int out) { return ::ioctl(out, FICLONE, in) == 0; }

// Returns false when the kernel cannot copy between these files at all, so the
// caller falls back to reading and writing.
bool copyInKernel(int in, const std::filesystem::path& from, int out,
                  const std::filesystem::path& to, const Advance& progress) {
  const size_t piece = progress ? kWatchedPiece : size_t{1} << 30;
  bool copiedAny = false;
  for (;;) {
    ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, piece, 0);
    if (copied == 0) return true;
    if (copied > 0) {
      copiedAny = true;
      if (progress) progress(0, static_cast<std::uint64_t>(copied));
      continue;
    }
    if (errno == EINTR) continue;
    if (!copiedAny && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                       errno == EOPNOTSUPP || errno == EBADF)) {
      return false;
    }
    int reason = errno;
    if (reason == ENOSPC || reason == EDQUOT || reason == EFBIG) {
      throw PlatformError("write", to, std::error_code(reason, std::generic_category()));
    }
    throw PlatformError("copy", from, std::error_code(reason, std::generic_category()));
  }
}

}  // namespace

int openRegularFileForReading(const std::filesystem::path& path, FinalLink link) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (link == FinalLink::refuse ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) throw PlatformError("open", path, lastError());
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    std::error_code error = lastError();
    ::close(fd);
    throw PlatformError("open", path, error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw PlatformError("open", path, "not a regular file");
  }
  return fd;
}

void readChunks(int fd, const std::filesystem::path& path, std::size_t bufferSize,
                const std::function<void(std::string_view)>& each) {
  // Most package files are a few KiB: a buffer of the file's size (one more
  // byte to see the end in the same pass) is enough, and stays in the heap
  // malloc reuses. A large fresh buffer, zeroed for every file, cost as much
  // as hashing the file.
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
      static_cast<std::uint64_t>(status.st_size) < bufferSize) {
    bufferSize = static_cast<std::size_t>(status.st_size) + 1;
  }
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
  for (;;) {
    ssize_t got = ::read(fd, buffer.get(), bufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw PlatformError("read", path, lastError());
    }
    if (got == 0) return;
    each(std::string_view(buffer.get(), static_cast<size_t>(got)));
  }
}

void writeAll(int fd, const std::filesystem::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw PlatformError("write", path, lastError());
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void copyFileData(int in, const std::filesystem::path& from, int out,
                  const std::filesystem::path& to, const Advance& copied) {
  if (cloneWhole(in, out)) {
    struct stat status {};
    if (copied && ::fstat(in, &status) == 0) copied(0, static_cast<std::uint64_t>(status.st_size));
    return;
  }
  if (copyInKernel(in, from, out, to, copied)) return;
  readChunks(in, from, 1 << 20, [&](std::string_view chunk) {
    writeAll(out, to, chunk);
    if (copied) copied(0, chunk.size());
  });
}

}  // namespace vesk::platform
