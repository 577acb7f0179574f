#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/progress.h"

namespace vesk::platform {

// The SHA-256 digest of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The SHA-256 digest of the regular file at `path`, as sha256Hex gives it.
// The file is streamed through a fixed buffer, never held whole. It is
// opened without following a link or waiting, and must be a regular file:
// a FIFO or device under the name fails at once. `read` (when given) hears
// the bytes as they are read. Throws PlatformError.
std::string sha256HexOfFile(const std::filesystem::path& path, const Advance& read = {});

}  // namespace vesk::platform
