/*
 * Decides from path text alone which package-relative paths get installed: shouldSkip rejects
 * build leftovers and hidden names anywhere in the path, and installableRelativePath admits only
 * the package-owned top-level directories and the named root files.
 */
#include "deploy/install_filter.h"

#include <array>

namespace vesk::deploy {
namespace {

constexpr std::array<std::string_view, 8> kInstallableDirectoryPrefixes = {
    "agents/",     "skills/",  "bindings/", "checksums/",
    "workspaces/", "harness/", "manuals/",  "runtime-tools/",
};

constexpr std::array<std::string_view, 5> kSkippedComponents = {
    "reports", "dist", "output", "installer", "__pycache__",
};

}  // namespace

// For example, "a//b/" gives "a" and "b", and an empty path gives no components.
std::vector<std::string_view> pathComponents(std::string_view relativePath) {
  std::vector<std::string_view> parts;
  while (!relativePath.empty()) {
    size_t slash = relativePath.find('/');
    std::string_view part = relativePath.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    relativePath.remove_prefix(slash + 1);
  }
  return parts;
}

bool shouldSkip(std::string_view relativePath) {
  for (std::string_view part : pathComponents(relativePath)) {
    for (std::string_view skipped : kSkippedComponents) {
      if (part == skipped) return true;
    }
    // A leading dot covers hidden names and also the "." and ".." components.
    if (part.starts_with(".")) return true;
  }
  // The whole path is compared, so the build script is skipped only at the root.
  return relativePath == "build_p0_kw_installable_package.py";
}

bool installableRelativePath(std::string_view relativePath,
                             const std::set<std::string>& rootInstallFiles) {
  for (std::string_view prefix : kInstallableDirectoryPrefixes) {
    // Each prefix ends in "/", so a bare "agents" or "agentsX/y" is not admitted here.
    if (relativePath.starts_with(prefix)) return true;
  }
  return rootInstallFiles.contains(std::string(relativePath));
}

}  // namespace vesk::deploy
