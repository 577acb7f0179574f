#pragma once

#include <filesystem>
#include <functional>

namespace vesk::platform {

enum class EntryKind { regularFile, directory, other };

// Visits every entry below `root` (not `root` itself), depth first, in the
// order the file system lists them. Entries whose name begins with "." are
// neither visited nor descended into. Symbolic links are reported as `other`
// and never followed. A directory that cannot be read is passed over
// silently: callers count or copy what can be seen. Never throws unless the
// visitor does.
void walkVisibleTree(const std::filesystem::path& root,
                     const std::function<void(const std::filesystem::path&, EntryKind)>& visit);

}  // namespace vesk::platform
