#pragma once

#include <filesystem>

namespace vesk::platform {

// Whether the two paths lead to one and the same directory entry (the same
// device and inode, links not followed). Two spellings of one name lead to
// one entry on a file system that folds them (normalisation or case), to two
// entries, or one and none, on a byte-exact one. False when either path
// cannot be looked up.
bool sameDirectoryEntry(const std::filesystem::path& first, const std::filesystem::path& second);

}  // namespace vesk::platform
