#include "deploy/package_copy.h"

#include <array>
#include <optional>
#include <vector>

#include "core/installer_error.h"
#include "core/interruption_check.h"
#include "platform/atomic_file.h"
#include "platform/directory.h"
#include "platform/file_system.h"
#include "platform/json_file.h"
#include "platform/text.h"
#include "platform/unicode.h"
#include "source/accounts.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kExecutableRootFiles = {
    "install-macos.command",
    "03-macOS-双击安装.command",
    "validate_install.py",
};

// The second non-empty "/"-separated component: the agent's directory name.
std::string agentName(std::string_view relativePath) {
  int index = 0;
  while (!relativePath.empty()) {
    size_t slash = relativePath.find('/');
    std::string_view part = relativePath.substr(0, slash);
    if (!part.empty() && index++ == 1) return std::string(part);
    if (slash == std::string_view::npos) break;
    relativePath.remove_prefix(slash + 1);
  }
  return {};
}

bool holdsPlaceholder(std::string_view text) {
  return text.find(kAccountPlaceholder) != std::string_view::npos ||
         text.find(kAgentDirectoryPlaceholder) != std::string_view::npos;
}

bool isExecutableRootFile(std::string_view relativePath) {
  for (std::string_view name : kExecutableRootFiles) {
    if (relativePath == name) return true;
  }
  return false;
}

// Where a package file goes in the account: below the owned top-level path
// it belongs to (an agent's or a skill's directory, one of the owned
// folders, or the account itself for a root file), in `directories` below
// that, under `name`.
struct Placement {
  fs::path owned;
  fs::path directories;
  std::string name;
};

Placement placementOf(const std::string& relativePath) {
  std::vector<std::string> components;
  for (const fs::path& component : fs::path(relativePath)) {
    if (!component.empty() && component != "/") components.push_back(component.string());
  }
  Placement placement;
  placement.name = components.back();
  components.pop_back();
  size_t ownedLength = 1;
  if (!components.empty() && (components[0] == "agents" || components[0] == "skills")) {
    ownedLength = 2;
  }
  for (size_t index = 0; index < components.size(); ++index) {
    (index < ownedLength ? placement.owned : placement.directories) /= components[index];
  }
  return placement;
}

// The directory package files are being written into, kept open while the
// walk stays in it.
struct OpenDestination {
  Placement placement;
  platform::Directory directory;
};

}  // namespace

bool isAgentProfile(std::string_view relativePath) {
  return relativePath.starts_with("agents/") && relativePath.ends_with("/profile.jsonc");
}

std::string renderProfile(std::string_view text, std::string_view accountID,
                          std::string_view agentDirectory) {
  if (!platform::isValidUtf8(text)) return std::string(text);
  // Profiles are JSON with comments and the placeholders stand in its
  // strings: a quote, a backslash or a line feed inserted as it is would end
  // the string early and break the whole profile.
  // The account first: an id that happens to hold the agent-directory
  // placeholder has it rendered too.
  std::string rendered = platform::replacingOccurrences(text, kAccountPlaceholder,
                                                        platform::jsonStringContent(accountID));
  return platform::replacingOccurrences(rendered, kAgentDirectoryPlaceholder,
                                        platform::jsonStringContent(agentDirectory));
}

void checkProfileValues(const fs::path& home, const std::string& accountID,
                        const source::Manifest& manifest) {
  const std::string& homePath = home.native();
  if (!platform::isValidUtf8(homePath) || holdsPlaceholder(homePath)) {
    throw core::InstallerError(
        23, "主目录路径无法写入 Agent profile：" + platform::visibleForm(homePath));
  }
  if (holdsPlaceholder(accountID)) throw source::invalidAccountID(accountID);
  for (const std::string& target : source::manifestAgentTargets(manifest)) {
    if (holdsPlaceholder(target)) throw source::invalidDirectoryName(target);
  }
}

std::int64_t copyPackage(const PackageListing& package, const fs::path& targetURL,
                         const std::string& accountID, const platform::Advance& copied,
                         const backup::PutAside& putAside) {
  std::int64_t count = 0;
  std::optional<OpenDestination> destination;
  for (const PackageItem& item : package.items) {
    // Links are never installed, neither as links nor as what they point to.
    if (item.kind != platform::EntryKind::regularFile) continue;
    // Between two files the account holds whole files only.
    core::stopIfInterrupted();
    const std::string& relative = item.relativePath;

    Placement placement = placementOf(relative);
    if (!destination || destination->placement.owned != placement.owned ||
        destination->placement.directories != placement.directories) {
      // An owned top-level path that is a link is followed, as the account
      // has it; below it, a link is the account's item, never a way into
      // somewhere else, so it is replaced by a real directory.
      fs::path owned = targetURL / placement.owned;
      platform::createDirectories(owned);
      destination.reset();
      destination.emplace(OpenDestination{
          placement,
          platform::makeDirectoriesBelow(platform::openDirectory(owned), placement.directories)});
    }
    const platform::Directory& directory = destination->directory;
    // Whatever stands at the name goes: a directory with everything in it,
    // or a link, never what it points to.
    if (putAside) {
      putAside(directory, placement.name, relative);
    } else {
      platform::removeEntry(directory, placement.name);
    }
    std::optional<fs::perms> mode;
    if (isExecutableRootFile(relative)) mode = fs::perms(0755);
    if (isAgentProfile(relative)) {
      std::string agentDirectory = (targetURL / "agents" / agentName(relative)).string();
      std::string rendered =
          renderProfile(platform::readFile(package.pathOf(item)), accountID, agentDirectory);
      platform::writeFileIn(directory, placement.name, rendered, mode);
      if (copied) copied(0, item.bytes);
    } else {
      // Package files can be large (manuals, media): stream them.
      platform::copyFileIn(package.pathOf(item), directory, placement.name, mode, copied);
    }
    if (copied) copied(1, 0);
    ++count;
  }
  return count;
}

std::int64_t copyPackage(const core::ProcessValues& values, const fs::path& packageURL,
                         const fs::path& targetURL, const std::string& accountID) {
  return copyPackage(listInstallableEntries(values, packageURL), targetURL, accountID);
}

}  // namespace vesk::deploy
