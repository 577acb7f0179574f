#include "platform/item_size.h"

namespace vesk::platform {

ItemSize itemSize(const fs::path& path, TopLink top) {
  ItemSize size;
  std::error_code error;
  fs::file_status status =
      top == TopLink::copyTarget ? fs::status(path, error) : fs::symlink_status(path, error);
  if (fs::is_regular_file(status)) {
    std::uintmax_t bytes = fs::file_size(path, error);
    return {1, error ? 0 : bytes};
  }
  if (!fs::is_directory(status)) return size;
  // Links inside are not followed: the iterator does not enter them, and
  // their own status is what is looked at.
  fs::recursive_directory_iterator entry(path, fs::directory_options::skip_permission_denied,
                                         error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    std::error_code entryError;
    if (!entry->is_regular_file(entryError) || entry->is_symlink(entryError)) continue;
    std::uintmax_t bytes = entry->file_size(entryError);
    ++size.files;
    if (!entryError) size.bytes += bytes;
  }
  return size;
}

}  // namespace vesk::platform
