#include "backup/metadata_snapshot.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/json_file.h"
#include "platform/platform_error.h"
#include "platform/same_entry.h"
#include "platform/unicode.h"

namespace vesk::backup {
namespace {

constexpr const char* kPolicy =
    "non-VESK content is preserved in place; this file records metadata only and does not copy "
    "private account data.";

// The package's names in one directory, by their bytes and by their
// composed forms.
struct OwnedNames {
  std::set<std::string> exact;
  std::map<std::string, std::vector<std::string>> byComposedForm;
};

OwnedNames ownedNames(const std::vector<std::string>& names) {
  OwnedNames owned;
  for (const std::string& name : names) {
    owned.exact.insert(name);
    owned.byComposedForm[platform::composedForm(name)].push_back(name);
  }
  return owned;
}

// The backup and the removal reach an entry by the manifest's spelling. A
// look-alike spelled otherwise (composed against decomposed) is the same
// entry only where the file system folds the two spellings into one; where
// it keeps them apart, the look-alike is the merchant's and stays untouched.
bool isOwned(const std::filesystem::path& directory, const std::string& name,
             const OwnedNames& owned) {
  if (owned.exact.contains(name)) return true;
  auto lookAlikes = owned.byComposedForm.find(platform::composedForm(name));
  if (lookAlikes == owned.byComposedForm.end()) return false;
  return std::any_of(lookAlikes->second.begin(), lookAlikes->second.end(),
                     [&](const std::string& spelling) {
                       return platform::sameDirectoryEntry(directory / name, directory / spelling);
                     });
}

// The names in `directory` that the package does not own, ready for JSON.
nlohmann::json foreignNames(const std::filesystem::path& directory, const OwnedNames& owned) {
  nlohmann::json names = nlohmann::json::array();
  for (const std::string& name : directoryNames(directory)) {
    if (!isOwned(directory, name, owned)) names.push_back(platform::validUtf8(name));
  }
  return names;
}

// The path text without a trailing "/".
std::string directoryText(const std::filesystem::path& path) {
  std::filesystem::path text = path;
  if (text.has_relative_path() && text.filename().empty()) text = text.parent_path();
  return text.string();
}

}  // namespace

std::string snapshotFileName(const std::string& accountID, const std::string& stamp) {
  return accountID + "-non-vesk-snapshot-" + stamp + ".json";
}

std::vector<std::string> directoryNames(const std::filesystem::path& directory) {
  std::vector<platform::DirectoryEntry> entries;
  try {
    entries = platform::listDirectory(directory);
  } catch (const platform::PlatformError&) {
    return {};
  }
  std::vector<std::string> names;
  for (const platform::DirectoryEntry& entry : entries) {
    if (entry.isDirectory.value_or(false)) names.push_back(entry.name);
  }
  return platform::sortedByComposedForm(std::move(names));
}

std::filesystem::path writeMetadataSnapshot(const std::filesystem::path& targetURL,
                                            const std::filesystem::path& backupRoot,
                                            const source::Manifest& manifest,
                                            const std::string& accountID,
                                            const std::string& stamp) {
  OwnedNames agentTargets = ownedNames(source::manifestAgentTargets(manifest));
  OwnedNames skillIDs = ownedNames(source::manifestSkillIDs(manifest));
  nlohmann::json snapshot = {
      {"account_id", accountID},
      {"created_at", platform::iso8601Now()},
      {"non_vesk_agents", foreignNames(targetURL / "agents", agentTargets)},
      {"non_vesk_skills", foreignNames(targetURL / "skills", skillIDs)},
      {"policy", kPolicy},
      {"target", directoryText(targetURL)},
  };
  std::filesystem::path snapshotURL = backupRoot / snapshotFileName(accountID, stamp);
  platform::writeJsonAtomically(snapshotURL, snapshot);
  return snapshotURL;
}

}  // namespace vesk::backup
