#pragma once

// New files that appear whole or not at all, inside an open directory: the
// bytes go to an unnamed file (or, where the file system has none, a
// temporary name) that gets its real name only when it is complete. A
// writer that dies leaves no half-written file under the real name.

#include <optional>
#include <string>
#include <string_view>

#include "platform/directory.h"
#include "platform/progress.h"

namespace vesk::platform {

// What happens when something already stands at the new file's name.
enum class Existing { fail, replace };

// A hidden name beside `name` for an item on its way to replacing it, unused
// by any other writer and telling which process made it.
std::string temporaryName(const std::string& name);

// Removes what stands at temporary names of `name` in `directory` (files or
// whole directory trees) whose writer died before renaming them into place
// (a crash, a kill), so they never pile up beside the item. Temporaries of
// a live process are left alone: they may be mid-write. Never throws.
void sweepStaleTemporaries(const Directory& directory, const std::string& name);

// The same for the temporaries of every name in `directory`, in one look at
// it: for a caller about to work on many entries of one directory.
void sweepStaleTemporariesIn(const Directory& directory);

// One file on its way to becoming entry `name` of `directory`.
class PendingFile {
 public:
  // Opens the file with permission bits `mode` (before the umask). Throws
  // PlatformError ("create").
  PendingFile(const Directory& directory, std::string name, Existing existing, mode_t mode);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  // Without commit(), nothing named is left behind.
  ~PendingFile();

  int descriptor() const { return fd_.get(); }
  const fs::path& path() const { return path_; }

  // Gives the file its name (replacing what stands there, or failing with
  // "File exists") and closes it. Throws PlatformError.
  void commit();

 private:
  const Directory& directory_;
  std::string name_;
  fs::path path_;
  Existing existing_;
  FileDescriptor fd_;
  // The name the file has until commit(); empty while it has none at all.
  std::string temporary_;
  bool committed_ = false;
};

// Replaces `name` in `directory` by a file holding `bytes`, with the default
// mode of a new file unless `mode` is given (set before the file appears).
void writeFileIn(const Directory& directory, std::string_view name, std::string_view bytes,
                 std::optional<fs::perms> mode = std::nullopt);

// The same with the bytes streamed from the file `from`; `copied` hears
// them as copyFileData tells them.
void copyFileIn(const fs::path& from, const Directory& directory, std::string_view name,
                std::optional<fs::perms> mode = std::nullopt, const Advance& copied = {});

}  // namespace vesk::platform
