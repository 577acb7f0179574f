#include "backup/legacy_workspace.h"

#include "platform/directory.h"

namespace vesk::backup {

std::vector<std::string> cleanLegacyWorkspace(const core::ProcessValues& values,
                                              const std::filesystem::path& targetURL,
                                              const PutAside& putAside) {
  const std::string workspace(kMerchantWorkspace);
  std::vector<std::string> removed;
  // The owned folder may itself be a link (a workspace kept on another disk)
  // and is followed; the merchant workspace inside it must be a real
  // directory: if it is a link, what it points to is the merchant's, and
  // nothing is removed through it.
  std::optional<platform::Directory> workspaces =
      platform::openDirectoryIfExists(targetURL / "workspaces");
  if (!workspaces) return removed;
  std::optional<platform::Directory> directory = platform::openSubdirectory(*workspaces, workspace);
  if (!directory) return removed;
  for (const std::string& name : values.legacyWorkspacePaths) {
    // A link to a missing target reads as absent and stays: it holds nothing
    // the package could collide with.
    if (!platform::fileExistsIn(*directory, name)) continue;
    const std::string relative = "workspaces/" + workspace + "/" + name;
    if (putAside) {
      putAside(*directory, name, relative);
    } else {
      platform::removeEntry(*directory, name);
    }
    removed.push_back(relative);
  }
  return removed;
}

}  // namespace vesk::backup
