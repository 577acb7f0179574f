#pragma once

// Moving bytes between open files, for the file-system layer.

#include <filesystem>
#include <string_view>

namespace vesk::platform {

// Writes all of `bytes` to `fd` (named `path` in errors), retrying short writes.
void writeAll(int fd, const std::filesystem::path& path, std::string_view bytes);

// Copies the rest of `in` into `out` without holding the file in memory: a
// clone where the file system shares blocks, else an in-kernel copy, else a
// small buffered loop.
void copyFileData(int in, const std::filesystem::path& from, int out,
                  const std::filesystem::path& to);

}  // namespace vesk::platform
