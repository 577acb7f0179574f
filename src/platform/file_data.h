#pragma once

// Moving bytes between open files, for the file-system layer.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/progress.h"

namespace vesk::platform {

// Whether opening a file may follow a symbolic link in its last component.
enum class FinalLink { follow, refuse };

// Opens the regular file `path` for reading and returns the descriptor,
// which the caller closes. O_NONBLOCK keeps a FIFO (or a device) under the
// name from blocking the open; the type is then checked on the descriptor
// itself, so nothing can change between the check and the read. Reading a
// regular file ignores the flag. Throws PlatformError.
int openRegularFileForReading(const std::filesystem::path& path, FinalLink link);

// Reads the rest of `fd` (named `path` in errors) through a buffer of
// `bufferSize` bytes, passing each chunk read to `each`, so that no more than
// one buffer is held. Throws PlatformError; `each` may throw to stop.
void readChunks(int fd, const std::filesystem::path& path, std::size_t bufferSize,
                const std::function<void(std::string_view)>& each);

// Writes all of `bytes` to `fd` (named `path` in errors), retrying short writes.
void writeAll(int fd, const std::filesystem::path& path, std::string_view bytes);

// Copies the whole of `in` into the empty `out` without holding the file in
// memory: a clone where the file system shares blocks, else the data regions
// only (in the kernel, else through a small buffer), so that holes stay
// holes. `copied` (when given) hears the bytes as they are copied, a
// clone's all at once, a copy's at least every few megabytes, holes as they
// are passed over.
void copyFileData(int in, const std::filesystem::path& from, int out,
                  const std::filesystem::path& to, const Advance& copied = {});

}  // namespace vesk::platform
