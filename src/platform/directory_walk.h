#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace vesk::platform {

enum class EntryKind { regularFile, directory, other };

struct WalkEntry {
  std::filesystem::path path;
  EntryKind kind = EntryKind::other;
  std::uint64_t bytes = 0;  // the size of a regular file, 0 for anything else
};

// Told about a directory that cannot be listed, or an entry whose type cannot
// be read (a path longer than the system accepts, say), with the OS's reason.
// It may throw to end the walk; when it returns, the walk goes on without
// that entry.
using WalkFailure = std::function<void(const std::filesystem::path&, std::error_code)>;

// Visits every entry below `root` (not `root` itself), depth first, in the
// order the file system lists them. Entries whose name begins with "." are
// neither visited nor descended into. Symbolic links are reported as `other`
// and never followed. What cannot be read is passed to `failed`; without
// one it is passed over silently, for callers that count what can be seen.
// Never throws unless the visitor or `failed` does.
void walkVisibleTree(const std::filesystem::path& root,
                     const std::function<void(const WalkEntry&)>& visit, const WalkFailure& failed);

// What stands at `path` itself (a link is not followed), as the walk would
// report it; none when nothing does or it cannot be read. Never throws.
std::optional<EntryKind> entryKindAt(const std::filesystem::path& path);

// The same walk with what cannot be read passed over, reporting paths and
// kinds only.
void walkVisibleTree(const std::filesystem::path& root,
                     const std::function<void(const std::filesystem::path&, EntryKind)>& visit);

}  // namespace vesk::platform
