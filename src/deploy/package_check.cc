/*
 * Checks an unpacked package before anything in the account is touched. It lists the installable
 * entries, rejects files the run reads that are not regular files, rejects agent or skill
 * directories the manifest does not name, and sums files and bytes. It then verifies the package
 * checksums, noting which listed files that pass read, and opens each remaining regular file once.
 * Progress goes out through the optional callbacks, totals first and then per file.
 */
#include "deploy/package_check.h"

#include <set>
#include <string_view>
#include <unordered_map>

#include "deploy/package_checksums.h"
#include "deploy/package_copy.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "source/package_errors.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;

// Any entry at these paths that is not a regular file fails the check before it is ever read.
bool readByTheRun(const std::string& relative) {
  return relative == "manifest.json" || relative == "bindings/agent-skill-map.json" ||
         relative == kChecksumList || isAgentProfile(relative);
}

// For "agents/<name>" or "skills/<name>": the list of names the manifest
// allows there; none for any other path.
const std::set<std::string>* namesAllowedFor(const std::string& relative,
                                             const std::set<std::string>& agents,
                                             const std::set<std::string>& skills) {
  // Only a path with exactly one slash qualifies: "agents/x" does, while "agents" and "agents/x/y"
  // do not.
  size_t slash = relative.find('/');
  if (slash == std::string::npos || relative.find('/', slash + 1) != std::string::npos) {
    return nullptr;
  }
  std::string_view top = std::string_view(relative).substr(0, slash);
  if (top == "agents") return &agents;
  if (top == "skills") return &skills;
  return nullptr;
}

std::set<std::string> asSet(const std::vector<std::string>& names) {
  return std::set<std::string>(names.begin(), names.end());
}

}  // namespace

CheckedPackage checkPackage(const core::ProcessValues& values,
                            const std::filesystem::path& packageURL,
                            const source::Manifest& manifest, const CheckProgress& progress) {
  CheckedPackage checked;
  checked.listing = listInstallableEntries(values, packageURL);
  const std::vector<PackageItem>& items = checked.listing.items;

  const std::set<std::string> agents = asSet(source::manifestAgentTargets(manifest));
  const std::set<std::string> skills = asSet(source::manifestSkillIDs(manifest));
  for (const PackageItem& item : items) {
    if (readByTheRun(item.relativePath) && item.kind != platform::EntryKind::regularFile) {
      throw source::notARegularFile(checked.listing.pathOf(item));
    }
    const std::set<std::string>* allowed = namesAllowedFor(item.relativePath, agents, skills);
    // The name after the first slash must be a manifest agent target or skill ID; for example,
    // "skills/extra" that the manifest lacks throws.
    if (allowed != nullptr &&
        !allowed->contains(item.relativePath.substr(item.relativePath.find('/') + 1))) {
      throw source::unnamedPackageEntry(item.relativePath);
    }
    // Only regular files count toward the totals; directories and links add nothing.
    if (item.kind == platform::EntryKind::regularFile) {
      ++checked.totals.files;
      checked.totals.bytes += item.bytes;
    }
  }

  // The totals reach the listener before any reading, so the check step can show a measured view.
  if (progress.listed) progress.listed(checked.totals);

  // A file that cannot be read would fail the copy after the account's
  // agents and skills are already gone. Hashing reads the listed files;
  // every other one is opened once.
  std::unordered_map<std::string_view, size_t> indexOf;
  indexOf.reserve(items.size());
  // The keys are views into the items' strings, which stay in place because the listing is not
  // changed from here on.
  for (size_t index = 0; index < items.size(); ++index) indexOf[items[index].relativePath] = index;
  std::vector<bool> read(items.size(), false);
  // progress.checked is also handed to the checksum pass, so this callback reports each listed
  // file it reads as one file with zero bytes; paths outside the listing, or already marked, are
  // ignored so that nothing is counted twice.
  verifyPackageChecksums(
      packageURL,
      [&](const std::string& relativePath) {
        auto found = indexOf.find(relativePath);
        if (found == indexOf.end() || read[found->second]) return;
        read[found->second] = true;
        if (progress.checked) progress.checked(1, 0);
      },
      progress.checked);
  // Regular files that the checksum pass did not read are only opened for readability, and each is
  // counted with its full size.
  for (size_t index = 0; index < items.size(); ++index) {
    if (items[index].kind != platform::EntryKind::regularFile || read[index]) continue;
    fs::path path = checked.listing.pathOf(items[index]);
    try {
      platform::checkReadable(path);
    } catch (const platform::PlatformError& error) {
      // The platform failure is wrapped in a package error that names the path.
      throw source::unreadablePackageFile(path, error);
    }
    if (progress.checked) progress.checked(1, items[index].bytes);
  }
  return checked;
}

}  // namespace vesk::deploy
