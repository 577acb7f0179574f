#pragma once

// Directories opened once and worked on through their descriptors. A name
// given to these functions is one entry of an open directory, and a relative
// path below one is walked a component at a time without following symbolic
// links: a link planted anywhere below an opened directory can never send a
// write or a removal somewhere else. Failures throw PlatformError naming the
// operation, the path and the OS's reason.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_walk.h"
#include "platform/file_descriptor.h"
#include "platform/file_system.h"

namespace vesk::platform {

// An open directory and the path it was reached by (for messages).
class Directory {
 public:
  Directory(FileDescriptor fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  int descriptor() const { return fd_.get(); }
  const fs::path& path() const { return path_; }
  // The path of entry `name`, for messages.
  fs::path pathOf(std::string_view name) const { return path_ / name; }

  // Whether the leftovers of writers that died were already looked for
  // here while this directory was open: a look lists the whole directory,
  // and once per directory keeps a run that replaces many files in it
  // linear.
  bool leftoversSwept() const { return leftoversSwept_; }
  void noteLeftoversSwept() const { leftoversSwept_ = true; }

 private:
  FileDescriptor fd_;
  fs::path path_;
  mutable bool leftoversSwept_ = false;
};

// The directory at `path`, symbolic links on the way to it followed as in
// any path. Throws when it cannot be opened.
Directory openDirectory(const fs::path& path);

// The same, or none when nothing, or no directory, stands at `path`.
std::optional<Directory> openDirectoryIfExists(const fs::path& path);

// The directory `name` of `parent`; none when nothing stands there, or a
// symbolic link, or anything but a directory.
std::optional<Directory> openSubdirectory(const Directory& parent, std::string_view name);

// The directory at `relative` below `base`, a missing component created
// private (0700); none where a link or anything but a directory stands at a
// component (nothing is removed). For places that hold private copies.
std::optional<Directory> privateDirectoriesBelow(const Directory& base, const fs::path& relative);

// The directory at `relative` ("/"-separated) below `base`, made real on the
// way: a missing component is created (0777 less the umask), and a symbolic
// link standing at a component is removed and a directory put in its place,
// leaving what the link pointed to alone. Any other entry in the way fails
// with "Not a directory".
Directory makeDirectoriesBelow(const Directory& base, const fs::path& relative);

// Whether anything stands at `name`, a link whose target is missing included.
bool entryExistsIn(const Directory& directory, std::string_view name);

// Whether `name` exists with links followed: a dangling link reads as absent.
bool fileExistsIn(const Directory& directory, std::string_view name);

// What stands at `name` itself: a link is not followed and reads as `other`.
// None when nothing stands there or it cannot be looked at.
std::optional<EntryKind> entryKindIn(const Directory& directory, std::string_view name);

// Removes the directory `name` if it is empty; true when it did. A directory
// that holds anything, a link, any other entry or nothing at all is left as
// it is (false). Throws PlatformError when an empty directory cannot go.
bool removeEmptyDirectory(const Directory& directory, std::string_view name);

// Removes whatever stands at `name`: a file, a symbolic link (never its
// target) or a directory with everything beneath it, each reached through
// its parent's descriptor. Nothing there is no error.
void removeEntry(const Directory& directory, std::string_view name);

// The entries of `directory`, hidden ones included, in the file system's order.
std::vector<DirectoryEntry> listDirectory(const Directory& directory);

}  // namespace vesk::platform
