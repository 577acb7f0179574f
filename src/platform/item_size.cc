/*
 * Counts the regular files and bytes below a path in two ways. itemSize walks by path with
 * std::filesystem and reports failures through error codes. itemSizeIn recurses through directory
 * descriptors with fstatat, so no name is looked up again from the top. Both give an empty size
 * rather than throw.
 */
#include "platform/item_size.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/platform_error.h"

namespace vesk::platform {

ItemSize itemSize(const fs::path& path, TopLink top) {
  ItemSize size;
  std::error_code error;
  fs::file_status status =
      top == TopLink::copyTarget ? fs::status(path, error) : fs::symlink_status(path, error);
  if (fs::is_regular_file(status)) {
    std::uintmax_t bytes = fs::file_size(path, error);
    // A file whose size cannot be read still counts as one file, with 0 bytes.
    return {1, error ? 0 : bytes};
  }
  if (!fs::is_directory(status)) return size;
  // Links inside are not followed: the iterator does not enter them, and
  // their own status is what is looked at.
  fs::recursive_directory_iterator entry(path, fs::directory_options::skip_permission_denied,
                                         error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    std::error_code entryError;
    // is_regular_file follows links, so a link to a regular file would pass it; is_symlink drops
    // such links.
    if (!entry->is_regular_file(entryError) || entry->is_symlink(entryError)) continue;
    std::uintmax_t bytes = entry->file_size(entryError);
    ++size.files;
    if (!entryError) size.bytes += bytes;
  }
  return size;
}

ItemSize itemSizeIn(const Directory& directory, std::string_view name) {
  struct stat status {};
  if (::fstatat(directory.descriptor(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return {};
  }
  if (S_ISREG(status.st_mode)) return {1, static_cast<std::uint64_t>(status.st_size)};
  if (!S_ISDIR(status.st_mode)) return {};
  std::optional<Directory> inner;
  std::vector<DirectoryEntry> entries;
  try {
    inner = openSubdirectory(directory, name);
    if (inner) entries = listDirectory(*inner);
  } catch (const PlatformError&) {
    // A subdirectory that cannot be opened or listed counts nothing.
    return {};
  }
  ItemSize size;
  for (const DirectoryEntry& entry : entries) {
    ItemSize below = itemSizeIn(*inner, entry.name);
    size.files += below.files;
    size.bytes += below.bytes;
  }
  return size;
}

}  // namespace vesk::platform
