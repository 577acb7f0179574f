#include "deploy/install_filter.h"

#include <array>
#include <vector>

namespace vesk::deploy {
namespace {

constexpr std::array<std::string_view, 8> kInstallableDirectoryPrefixes = {
    "agents/",     "skills/", "bindings/", "checksums/",
    "workspaces/", "harness/", "manuals/", "runtime-tools/",
};

constexpr std::array<std::string_view, 5> kSkippedComponents = {
    "reports", "dist", "output", "installer", "__pycache__",
};

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

bool shouldSkip(std::string_view relativePath) {
  for (std::string_view part : components(relativePath)) {
    for (std::string_view skipped : kSkippedComponents) {
      if (part == skipped) return true;
    }
    if (part.starts_with(".")) return true;
  }
  return relativePath == "build_p0_kw_installable_package.py";
}

bool installableRelativePath(std::string_view relativePath,
                             const std::set<std::string>& rootInstallFiles) {
  for (std::string_view prefix : kInstallableDirectoryPrefixes) {
    if (relativePath.starts_with(prefix)) return true;
  }
  return rootInstallFiles.contains(std::string(relativePath));
}

}  // namespace vesk::deploy
