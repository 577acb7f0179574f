#include "platform/file_data.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/platform_error.h"

namespace vesk::platform {
namespace {

// Where someone watches the copy, it goes in pieces this large, so that a
// large file shows progress on a slow disk too. The extra system calls
// cost nothing measurable: 512 MiB copy in the same time either way.
constexpr size_t kWatchedPiece = 8 << 20;

bool cloneWhole(int in, int out) { return ::ioctl(out, FICLONE, in) == 0; }

[[noreturn]] void throwCopyError(int reason, const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  // A full disk, a quota or a file-size limit is the destination's fault.
  if (reason == ENOSPC || reason == EDQUOT || reason == EFBIG) {
    throw PlatformError("write", to, std::error_code(reason, std::generic_category()));
  }
  throw PlatformError("copy", from, std::error_code(reason, std::generic_category()));
}

// Copies `length` bytes at `offset` of `in` to the same offset of `out`,
// in the kernel while it can, then through a small buffer. Returns the
// bytes copied, fewer only when the source ended early.
std::uint64_t copyRange(int in, const std::filesystem::path& from, int out,
                        const std::filesystem::path& to, off_t offset, std::uint64_t length,
                        bool& inKernel, const Advance& progress) {
  const std::uint64_t piece = progress ? kWatchedPiece : std::uint64_t{1} << 30;
  std::uint64_t done = 0;
  while (done < length && inKernel) {
    off_t inOffset = offset + static_cast<off_t>(done);
    off_t outOffset = inOffset;
    size_t want = static_cast<size_t>(std::min(piece, length - done));
    ssize_t copied = ::copy_file_range(in, &inOffset, out, &outOffset, want, 0);
    if (copied == 0) return done;
    if (copied > 0) {
      done += static_cast<std::uint64_t>(copied);
      if (progress) progress(0, static_cast<std::uint64_t>(copied));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF) {
      inKernel = false;
      break;
    }
    throwCopyError(errno, from, to);
  }
  std::unique_ptr<char[]> buffer;
  const size_t bufferSize = 1 << 20;
  while (done < length) {
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(bufferSize, length - done));
    ssize_t got = ::pread(in, buffer.get(), want, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw PlatformError("read", from, lastError());
    if (got == 0) return done;
    size_t written = 0;
    while (written < static_cast<size_t>(got)) {
      ssize_t wrote = ::pwrite(out, buffer.get() + written, static_cast<size_t>(got) - written,
                               offset + static_cast<off_t>(done + written));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) throwCopyError(errno, from, to);
      written += static_cast<size_t>(wrote);
    }
    done += static_cast<std::uint64_t>(got);
    if (progress) progress(0, static_cast<std::uint64_t>(got));
  }
  return done;
}

// The next data region of `in` at or after `offset` and below `size`:
// where it starts and how long it is. None when only a hole is left. A file
// system that does not know holes reports the whole file as data.
std::optional<std::pair<off_t, off_t>> nextData(int in, const std::filesystem::path& from,
                                                off_t offset, off_t size) {
  off_t data = ::lseek(in, offset, SEEK_DATA);
  if (data < 0) {
    if (errno == ENXIO) return std::nullopt;
    throw PlatformError("read", from, lastError());
  }
  if (data >= size) return std::nullopt;
  off_t hole = ::lseek(in, data, SEEK_HOLE);
  if (hole < 0) throw PlatformError("read", from, lastError());
  return std::pair(data, std::min(hole, size) - data);
}

// Copies the data regions of `in` into the empty `out` and leaves its holes
// as holes: a disk image or a preallocated database that occupies little
// must not fill the disk as a copy.
void copySparse(int in, const std::filesystem::path& from, int out, const std::filesystem::path& to,
                const Advance& progress) {
  struct stat status {};
  if (::fstat(in, &status) != 0) throw PlatformError("read", from, lastError());
  off_t size = status.st_size;
  bool inKernel = true;
  off_t offset = 0;
  off_t end = 0;
  while (offset < size) {
    std::optional<std::pair<off_t, off_t>> region = nextData(in, from, offset, size);
    if (!region) break;
    auto [data, length] = *region;
    if (progress && data > offset) progress(0, static_cast<std::uint64_t>(data - offset));
    std::uint64_t copied =
        copyRange(in, from, out, to, data, static_cast<std::uint64_t>(length), inKernel, progress);
    end = data + static_cast<off_t>(copied);
    // The source shrank under us: the copy is what there was.
    if (copied < static_cast<std::uint64_t>(length)) {
      offset = size = end;
      break;
    }
    offset = end;
  }
  if (progress && size > offset) progress(0, static_cast<std::uint64_t>(size - offset));
  // A trailing hole is length without data.
  if (size > end && ::ftruncate(out, size) != 0) throwCopyError(errno, from, to);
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
  copySparse(in, from, out, to, copied);
}

}  // namespace vesk::platform
