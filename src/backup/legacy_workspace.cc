#include "backup/legacy_workspace.h"

#include "platform/file_system.h"

namespace vesk::backup {

std::vector<std::string> cleanLegacyWorkspace(const core::ProcessValues& values,
                                              const std::filesystem::path& targetURL) {
  const std::string workspace = "Zarnet商家AI交付包";
  std::filesystem::path directory = targetURL / "workspaces" / workspace;
  std::vector<std::string> removed;
  for (const std::string& name : values.legacyWorkspacePaths) {
    std::filesystem::path entry = directory / name;
    // A link to a missing target reads as absent and stays: it holds nothing
    // the package could collide with.
    if (!platform::fileExists(entry)) continue;
    platform::removeItem(entry);
    removed.push_back("workspaces/" + workspace + "/" + name);
  }
  return removed;
}

}  // namespace vesk::backup
