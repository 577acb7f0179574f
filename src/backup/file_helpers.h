#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/file_system.h"

namespace vesk::backup {

// Removes whatever stands at `path` (a file, a directory tree, a link but
// never its target). Nothing there, including a link whose target is
// missing, is no error and changes nothing. Throws PlatformError.
void removeIfExists(const std::filesystem::path& path);

// Copies the item at `from` to `to`, replacing whatever stood at `to` as a
// whole (never merging), after creating `to`'s missing parents. A directory
// is copied with everything in it, hidden entries included; links inside it
// are copied as links. When `from` itself is a link, `top` says whether the
// link or what it points to is copied. `directories` says who may enter the
// directories created for the copy (parents included). `copied` hears the
// copy's progress as copyItem tells it. Returns false, touching nothing,
// when nothing exists at `from`. Throws PlatformError.
bool copyIfExists(const std::filesystem::path& from, const std::filesystem::path& to,
                  platform::TopLink top = platform::TopLink::copyAsLink,
                  platform::DirectoryAccess directories = platform::DirectoryAccess::usual,
                  const platform::Advance& copied = {});

// The number of regular files at any depth below `at`, not counting hidden
// ones nor anything inside hidden directories; 1 for any item that is not a
// directory, 0 when nothing exists. Never throws: what cannot be read counts
// nothing.
std::int64_t countFiles(const std::filesystem::path& at);

}  // namespace vesk::backup
