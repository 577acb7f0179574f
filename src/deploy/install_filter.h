#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::deploy {

// The components of a package-relative path ("/"-separated), empty ones
// (from a doubled or trailing "/") left out: the names the filter judges.
std::vector<std::string_view> pathComponents(std::string_view relativePath);

// True for a package-relative path ("/"-separated, no leading "/") that must
// never be installed: one with a component "reports", "dist", "output",
// "installer" or "__pycache__", or a component beginning with ".", or the
// package's build script at the root.
bool shouldSkip(std::string_view relativePath);

// True for a package-relative path that may be installed: anything below one
// of the eight package-owned top-level directories, or one of
// `rootInstallFiles` at the root.
bool installableRelativePath(std::string_view relativePath,
                             const std::set<std::string>& rootInstallFiles);

}  // namespace vesk::deploy
