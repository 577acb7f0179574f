/*
 * Checks a package listing before the install changes anything, raising the same errors as the
 * verification that runs after the install. ListedFiles turns the listing into a set of relative
 * paths of regular files, and each check asks that set whether a path is there. The agent-skill
 * map comes from the package when the listing has it, otherwise from the account. A required file
 * can also count when the account already has it, unless the install removes it as a legacy entry.
 * Every agent's agent-core AGENTS.md is checked before any per-agent check, so that error always
 * comes first.
 */
#include "verify/package_verification.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backup/legacy_workspace.h"
#include "deploy/agent_projects.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "verify/install_verification.h"
#include "verify/skill_bindings.h"
#include "verify/verification_errors.h"

namespace vesk::verify {
namespace {

namespace fs = std::filesystem;

// Only regular-file entries go in, so a folder or other entry listed at a file's path never makes
// holds true. Lookup is an exact string match, so callers must build their paths with "/"
// separators.
class ListedFiles {
 public:
  explicit ListedFiles(const deploy::PackageListing& listing) {
    files_.reserve(listing.items.size());
    for (const deploy::PackageItem& item : listing.items) {
      if (item.kind == platform::EntryKind::regularFile) files_.insert(item.relativePath);
    }
  }
  bool holds(const std::string& relative) const { return files_.contains(relative); }

 private:
  std::unordered_set<std::string> files_;
};

// The agent-skill map the verification will read: the package's, which the
// copy installs, or else the one the account keeps.
std::string agentSkillMapText(const fs::path& targetURL, const deploy::PackageListing& listing,
                              const ListedFiles& listed) {
  const fs::path installed = agentSkillMapPath(targetURL);
  const std::string relative = "bindings/agent-skill-map.json";
  try {
    // A read failure, including an account with no map, gives empty text, which boundSkillIDsIn
    // reads as no bound skills.
    return platform::readFile(listed.holds(relative) ? listing.root / relative : installed);
  } catch (const platform::PlatformError&) {
    return {};
  }
}

// Whether the install removes `relative` as (or below) a legacy entry.
bool underLegacyEntry(const core::ProcessValues& values, const std::string& relative) {
  const std::string workspace = "workspaces/" + std::string(backup::kMerchantWorkspace) + "/";
  if (!relative.starts_with(workspace)) return false;
  for (const std::string& name : values.legacyWorkspacePaths) {
    const std::string entry = workspace + name;
    // The "/" suffix confines the match to the entry itself. For a name "old", the path
    // ".../old/x.md" matches but ".../older.md" does not.
    if (relative == entry || relative.starts_with(entry + "/")) return true;
  }
  return false;
}

}  // namespace

void verifyPackageContents(const core::ProcessValues& values, const fs::path& targetURL,
                           const source::Manifest& manifest,
                           const deploy::PackageListing& listing) {
  const ListedFiles listed(listing);
  const std::vector<std::string> agents = source::manifestAgentTargets(manifest);
  for (const std::string& agent : agents) {
    if (!listed.holds("agents/" + agent + "/agent-core/AGENTS.md")) {
      throw deploy::missingAgentCore(agent);
    }
  }
  const std::string map = agentSkillMapText(targetURL, listing, listed);
  for (const std::string& agent : agents) {
    const std::string folder = "agents/" + agent;
    if (!listed.holds(folder + "/profile.jsonc")) throw missingProfile(agent);
    for (const char* coreFile : {"AGENTS.md", "agent.json"}) {
      if (!listed.holds(folder + "/agent-core/" + coreFile)) throw missingCoreFile(agent, coreFile);
    }
    for (const std::string& skill : boundSkillIDsIn(map, agent)) {
      // generic_string keeps the "/" separators the listing uses. For example, skill "a/b" gives
      // "agents/<agent>/agent-core/skills/a/b/SKILL.md".
      std::optional<fs::path> file = boundSkillFile(folder + "/agent-core", skill);
      if (!file || !listed.holds(file->generic_string())) throw missingBoundSkill(agent, skill);
    }
  }
  for (const std::string& skill : source::manifestSkillIDs(manifest)) {
    if (!listed.holds("skills/" + skill + "/SKILL.md")) throw missingSkill(skill);
  }
  for (std::string_view required : kRequiredFiles) {
    const std::string relative(required);
    if (listed.holds(relative)) continue;
    // The legacy test comes first, so a file that exists now but that the install will remove is
    // still reported missing.
    if (!underLegacyEntry(values, relative) && platform::fileExists(targetURL / relative)) continue;
    throw missingRequiredFile(relative);
  }
}

}  // namespace vesk::verify
