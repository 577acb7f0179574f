#include "deploy/package_copy.h"

#include <array>

#include "backup/file_helpers.h"
#include "core/interruption_check.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/unicode.h"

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

bool isExecutableRootFile(std::string_view relativePath) {
  for (std::string_view name : kExecutableRootFiles) {
    if (relativePath == name) return true;
  }
  return false;
}

}  // namespace

bool isAgentProfile(std::string_view relativePath) {
  return relativePath.starts_with("agents/") && relativePath.ends_with("/profile.jsonc");
}

std::string renderProfile(std::string_view text, std::string_view accountID,
                          std::string_view agentDirectory) {
  if (!platform::isValidUtf8(text)) return std::string(text);
  // The account first: an id that happens to hold the agent-directory
  // placeholder has it rendered too.
  std::string rendered = platform::replacingOccurrences(text, kAccountPlaceholder, accountID);
  return platform::replacingOccurrences(rendered, kAgentDirectoryPlaceholder, agentDirectory);
}

std::int64_t copyPackage(const PackageListing& package, const fs::path& targetURL,
                         const std::string& accountID) {
  std::int64_t count = 0;
  for (const PackageItem& item : package.items) {
    // Links are never installed, neither as links nor as what they point to.
    if (item.kind != platform::EntryKind::regularFile) continue;
    // Between two files the account holds whole files only.
    core::stopIfInterrupted();
    const std::string& relative = item.relativePath;
    fs::path destination = targetURL / relative;
    platform::createDirectories(destination.parent_path());
    if (isAgentProfile(relative)) {
      std::string agentDirectory = (targetURL / "agents" / agentName(relative)).string();
      std::string rendered =
          renderProfile(platform::readFile(package.pathOf(item)), accountID, agentDirectory);
      backup::removeIfExists(destination);
      platform::writeFileAtomically(destination, rendered);
    } else {
      // Package files can be large (manuals, media): stream them.
      backup::removeIfExists(destination);
      platform::copyFileAtomically(package.pathOf(item), destination);
    }
    if (isExecutableRootFile(relative)) {
      platform::setPermissions(destination, fs::perms(0755));
    }
    ++count;
  }
  return count;
}

std::int64_t copyPackage(const core::ProcessValues& values, const fs::path& packageURL,
                         const fs::path& targetURL, const std::string& accountID) {
  return copyPackage(listInstallableEntries(values, packageURL), targetURL, accountID);
}

}  // namespace vesk::deploy
