#pragma once

// The installer's only door to the file system. Every function here either
// does what it says or throws PlatformError naming the operation, the path and
// the OS's reason; none of them prints or logs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/progress.h"

namespace vesk::platform {

namespace fs = std::filesystem;

// True when something exists at `path`, following symbolic links: a link whose
// target is missing reads as absent. Never throws.
bool fileExists(const fs::path& path);

// True when `path` exists and is a directory, following symbolic links. Never
// throws.
bool directoryExists(const fs::path& path);

// True when anything stands at `path`, a symbolic link included whether or
// not its target exists. Never throws.
bool entryExists(const fs::path& path);

// Why `path` cannot be looked at (links followed): no error when it exists,
// "no such file" when it surely does not, or what else stands in the way
// (no permission to search a folder above it, a loop of links). Never throws.
std::error_code statError(const fs::path& path);

// True when a symbolic link stands at `path` itself. Never throws.
bool isSymbolicLink(const fs::path& path);

// Where the symbolic link at `path` finally leads.
struct LinkResolution {
  enum class State { notALink, dangling, loops, resolved } state;
  // Absolute, without links or "..": where it leads, or for a dangling link
  // where it would lead once its target is made (empty if unknown).
  fs::path target;
};

// Follows the link at `path` to its end. Throws PlatformError ("resolve
// link") when that cannot be found out (no permission on the way, say).
LinkResolution resolveLink(const fs::path& path);

// True when `path` is a regular file, following symbolic links. Never
// throws, and never opens the file: a FIFO there cannot make it wait.
bool regularFileExists(const fs::path& path);

// True when `path` is a regular file (following links) this process may
// execute. Never throws.
bool executableFileExists(const fs::path& path);

// Who may enter the directories an operation creates: `usual` gives a new
// directory 0777 less the umask and a copied one its source's mode;
// `ownerOnly` gives them 0700, for places that hold private data (backups).
enum class DirectoryAccess { usual, ownerOnly };

// Creates `path` and every missing parent. An existing directory (or a link to
// one) is fine; anything else in the way is an error.
void createDirectories(const fs::path& path, DirectoryAccess access = DirectoryAccess::usual);

// Removes a file, a symbolic link (never its target) or a directory with
// everything beneath it; links inside the tree are removed, never followed.
// Nothing there is no error.
void removeItem(const fs::path& path);

// What copyItem does when `from` itself is a symbolic link (links further
// down are always copied as links).
enum class TopLink { copyAsLink, copyTarget };

// Copies a file, a symbolic link (as a link) or a directory with its whole
// content, hidden entries included, to `to`, which must not exist yet.
// Modification times, "user." extended attributes and permission bits are
// kept, less set-uid and set-gid; `directories` says what mode copied
// directories get. Links further down are never followed. Sockets, FIFOs and
// devices inside a tree are left out: they hold no data of their own. Once an
// interruption has been noted (see interruption.h) it stops before the next
// entry, throwing PlatformError with std::errc::interrupted; what it copied
// so far stays. `copied` (when given) hears each regular file copied and
// its bytes as they go.
void copyItem(const fs::path& from, const fs::path& to, TopLink top = TopLink::copyAsLink,
              DirectoryAccess directories = DirectoryAccess::usual, const Advance& copied = {});

// Moves `from` (a link itself, not what it points to) to `to`, which must not
// exist yet: a rename where both lie on one file system; across file
// systems a copy as copyItem makes, removed from `from` entry by entry only
// once copied, so whatever stands in `from` when it goes is at `to`.
void moveItem(const fs::path& from, const fs::path& to, DirectoryAccess directories);

// Reads a whole regular file into memory (following a link). The file is
// opened without waiting and its type checked on the open descriptor, so a
// FIFO or a device under the name fails at once instead of blocking.
std::string readFile(const fs::path& path);

// Opens the regular file `path` for reading, without following a link or
// waiting, and closes it again: proof that a later copy can read it.
void checkReadable(const fs::path& path);

// Calls `each` with every line of the regular file `path` (not following a
// link, never waiting), without its line feed, in order; a last line without
// one counts too. The file is read through a fixed buffer, so only one line
// is held at a time. Throws PlatformError; `each` may throw to stop.
void forEachLine(const fs::path& path, const std::function<void(std::string_view)>& each);

// Replaces `path` as a whole: the bytes go to a temporary file in the same
// directory, which is then renamed over `path`, so a reader sees the old file
// or the complete new one. The new file has the default mode of a new file
// (0666 less the umask). No temporary file is left behind on failure.
void writeFileAtomically(const fs::path& path, std::string_view bytes);

// Like writeFileAtomically, with the bytes streamed from the file `from`
// instead of held in memory.
void copyFileAtomically(const fs::path& from, const fs::path& to);

// Sets the permission bits of `path` itself; a symbolic link there is an
// error, never followed.
void setPermissions(const fs::path& path, fs::perms permissions);

struct DirectoryEntry {
  std::string name;
  // Whether the entry itself (a link is not followed) is a directory; empty
  // when that could not be read.
  std::optional<bool> isDirectory;
};

// The immediate entries of `path`, hidden ones included, in the order the
// file system gives them.
std::vector<DirectoryEntry> listDirectory(const fs::path& path);

// When the entry at `path` itself (a link is not followed) was last
// modified; none when it cannot be looked at. Never throws.
std::optional<std::chrono::system_clock::time_point> modificationTime(const fs::path& path);

// The process's current working directory.
fs::path currentDirectory();

}  // namespace vesk::platform
