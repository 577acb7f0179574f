#include "deploy/package_contents.h"

#include <optional>

#include "deploy/install_filter.h"
#include "source/package_errors.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;

// The "/"-separated path of `entry` below `root`. Only the leading root is
// cut: a tree that happens to repeat the root's absolute path further down
// keeps that part, so two package files can never map to the same place.
std::optional<std::string> relativeToRoot(const fs::path& entry, const fs::path& root) {
  std::string prefix = root.string();
  if (!prefix.ends_with('/')) prefix += '/';
  const std::string& full = entry.native();
  if (!full.starts_with(prefix) || full.size() == prefix.size()) return std::nullopt;
  return full.substr(prefix.size());
}

bool accepted(const std::string& relative, const core::ProcessValues& values) {
  return !shouldSkip(relative) && installableRelativePath(relative, values.rootInstallFiles);
}

// Whether what stands at `relative` (a directory, or an entry of unknown
// kind) may hold or be an installable file.
bool mayMatter(const std::string& relative, const core::ProcessValues& values) {
  return relative.empty() || accepted(relative, values) || accepted(relative + "/", values);
}

}  // namespace

PackageListing listInstallableEntries(const core::ProcessValues& values,
                                      const fs::path& packageURL) {
  PackageListing listing{packageURL, {}};
  platform::walkVisibleTree(
      packageURL,
      [&](const platform::WalkEntry& entry) {
        std::optional<std::string> relative = relativeToRoot(entry.path, packageURL);
        if (!relative || !accepted(*relative, values)) return;
        listing.items.push_back({std::move(*relative), entry.kind, entry.bytes});
      },
      [&](const fs::path& path, std::error_code reason) {
        std::string relative = relativeToRoot(path, packageURL).value_or("");
        if (!mayMatter(relative, values)) return;
        if (relative.empty() || platform::entryKindAt(path) == platform::EntryKind::directory) {
          throw source::unreadablePackageDirectory(path, reason);
        }
        throw source::unreadablePackageEntry(path, reason);
      });
  return listing;
}

}  // namespace vesk::deploy
