/*
 * Derives, from the manifest, the process values and the package listing alone, the account paths
 * an install rewrites. Manifest agent and skill folders come first, then legacy workspace entries,
 * then listing files outside agents/ and skills/, then the report. Each is an AccountPath whose
 * base is followed freely and whose rest is walked component by component. relative() and
 * relativeUpTo() turn one back into a slash-joined path.
 */
#include "restore/changed_paths.h"

#include <set>

#include "backup/legacy_workspace.h"
#include "deploy/install_filter.h"
#include "verify/install_verification.h"

namespace vesk::restore {
namespace {

std::vector<std::string> componentsOf(const std::string& relativePath) {
  std::vector<std::string_view> parts = deploy::pathComponents(relativePath);
  return std::vector<std::string>(parts.begin(), parts.end());
}

}  // namespace

std::string AccountPath::relative() const { return relativeUpTo(rest.size()); }

// count is clamped to rest's size, and an empty base gets no leading slash. For example, base
// "workspaces" with rest {"w","a"} and count 1 gives "workspaces/w", while count 9 gives
// "workspaces/w/a".
std::string AccountPath::relativeUpTo(size_t count) const {
  std::string path = base;
  for (size_t index = 0; index < count && index < rest.size(); ++index) {
    if (!path.empty()) path += '/';
    path += rest[index];
  }
  return path;
}

std::vector<ChangedPath> changedPaths(const core::ProcessValues& values,
                                      const source::Manifest& manifest,
                                      const deploy::PackageListing& listing) {
  std::vector<ChangedPath> changed;
  // A name the manifest lists twice is one folder.
  std::set<std::string> seen;
  auto addWhole = [&](const std::string& folder, const std::string& name) {
    // The key joins folder and name, so one name listed as both an agent and a skill stays two
    // entries.
    if (seen.insert(folder + "/" + name).second) {
      changed.push_back({{folder, {name}}, PathRole::agentOrSkill});
    }
  };
  for (const std::string& target : source::manifestAgentTargets(manifest))
    addWhole("agents", target);
  for (const std::string& id : source::manifestSkillIDs(manifest)) addWhole("skills", id);

  const std::string workspace(backup::kMerchantWorkspace);
  for (const std::string& name : values.legacyWorkspacePaths) {
    // The merchant workspace folder sits in rest, not base, so the walk reaches it one real
    // directory at a time.
    changed.push_back({{"workspaces", {workspace, name}}, PathRole::legacyEntry});
  }

  for (const deploy::PackageItem& item : listing.items) {
    if (item.kind != platform::EntryKind::regularFile) continue;
    std::vector<std::string> components = componentsOf(item.relativePath);
    if (components.empty()) continue;
    // Files below agents/ and skills/ come and go with their agent's or
    // skill's folder (a name the manifest does not list makes the install
    // refuse the package, so it never writes one).
    if (components.front() == "agents" || components.front() == "skills") continue;
    // A top-level file has the account itself as base. A deeper one uses its first component as
    // base, so "docs/a/b.md" becomes base "docs" with rest {"a","b.md"}.
    if (components.size() == 1) {
      changed.push_back({{"", components}, PathRole::packageFile});
    } else {
      std::string base = components.front();
      components.erase(components.begin());
      changed.push_back({{base, components}, PathRole::packageFile});
    }
  }

  // Only the report's file name is kept, so its path is at the account's top level.
  std::string report = verify::installReportPath("").filename().string();
  changed.push_back({{"", {report}}, PathRole::report});
  return changed;
}

}  // namespace vesk::restore
