#pragma once

// Making what was written so far survive a power loss.

#include <filesystem>
#include <vector>

namespace vesk::platform {

// Writes every change made so far on the file systems holding `paths` (each
// file system once) through to the disk: file contents, new names and
// renames alike, so a machine that loses power afterwards still has them.
// Throws PlatformError ("sync") when a path cannot be opened or the disk
// reports that a write did not reach it.
void syncFileSystemsOf(const std::vector<std::filesystem::path>& paths);

}  // namespace vesk::platform
