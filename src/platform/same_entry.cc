/*
 * Compares two paths by the device and inode lstat gives, so a link is compared as itself, not its
 * target.
 */
#include "platform/same_entry.h"

#include <sys/stat.h>

namespace vesk::platform {

bool sameDirectoryEntry(const std::filesystem::path& first, const std::filesystem::path& second) {
  struct stat a {
  }, b{};
  if (::lstat(first.c_str(), &a) != 0 || ::lstat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace vesk::platform
