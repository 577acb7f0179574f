#include "backup/whitelist_backup.h"

#include <algorithm>

#include "backup/file_helpers.h"
#include "backup/metadata_snapshot.h"
#include "platform/file_system.h"
#include "platform/unicode.h"

namespace vesk::backup {
namespace {

// The set's names ordered by the code points of their composed forms.
std::vector<std::string> sortedNames(const std::set<std::string>& names) {
  std::vector<std::string> sorted(names.begin(), names.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return platform::composedForm(a) < platform::composedForm(b);
  });
  return sorted;
}

// Every account path the package owns, in the order they are backed up:
// the manifest's agents and skills as listed (repeats kept), then the owned
// top-level directories and the root files.
std::vector<std::string> backupList(const core::ProcessValues& values,
                                    const source::Manifest& manifest) {
  std::vector<std::string> paths;
  for (const std::string& target : source::manifestAgentTargets(manifest)) {
    paths.push_back("agents/" + target);
  }
  for (const std::string& id : source::manifestSkillIDs(manifest)) paths.push_back("skills/" + id);
  for (const std::string& name : sortedNames(values.whitelistInstallDirs)) paths.push_back(name);
  for (const std::string& name : sortedNames(values.rootInstallFiles)) paths.push_back(name);
  return paths;
}

}  // namespace

std::string backupDirectoryName(const std::string& accountID, const std::string& stamp) {
  return accountID + "-vesk-before-zovizod-" + stamp;
}

std::string unusedStamp(const std::filesystem::path& backupRoot, const std::string& accountID,
                        const std::string& stamp) {
  std::string candidate = stamp;
  for (int suffix = 2;
       platform::entryExists(backupRoot / backupDirectoryName(accountID, candidate)) ||
       platform::entryExists(backupRoot / snapshotFileName(accountID, candidate));
       ++suffix) {
    candidate = stamp + "-" + std::to_string(suffix);
  }
  return candidate;
}

BackupResult backupVeskWhitelist(const core::ProcessValues& values,
                                 const std::filesystem::path& targetURL,
                                 const std::filesystem::path& backupRoot,
                                 const source::Manifest& manifest, const std::string& accountID,
                                 const std::string& stamp) {
  BackupResult result;
  result.backupURL = backupRoot / backupDirectoryName(accountID, stamp);
  platform::createDirectories(result.backupURL);
  for (const std::string& relative : backupList(values, manifest)) {
    std::filesystem::path source = targetURL / relative;
    // An owned path that is a link (a workspace kept on another disk, say) is
    // backed up as what it points to: the run removes and writes through
    // it, so a copy of the bare link would keep none of the bytes replaced.
    if (!copyIfExists(source, result.backupURL / relative, platform::TopLink::copyTarget)) {
      continue;
    }
    // Counted on the account's item, which is what the report describes.
    result.backedUp.push_back({relative, countFiles(source)});
  }
  result.snapshotURL = writeMetadataSnapshot(targetURL, backupRoot, manifest, accountID, stamp);
  return result;
}

}  // namespace vesk::backup
