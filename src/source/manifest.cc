#include "source/manifest.h"

#include <algorithm>
#include <optional>

#include "core/installer_error.h"
#include "platform/directory_walk.h"
#include "platform/file_system.h"
#include "platform/json_file.h"
#include "platform/unicode.h"
#include "source/package_errors.h"

namespace vesk::source {
namespace {

// The entries of manifest[key] when it is an array of objects only; one
// element of any other type voids the whole list.
const nlohmann::json* objectList(const Manifest& manifest, const char* key) {
  if (!manifest.is_object()) return nullptr;
  auto list = manifest.find(key);
  if (list == manifest.end() || !list->is_array()) return nullptr;
  bool allObjects = std::all_of(list->begin(), list->end(),
                                [](const nlohmann::json& entry) { return entry.is_object(); });
  return allObjects ? &*list : nullptr;
}

const std::string* stringMember(const nlohmann::json& entry, const char* key) {
  auto member = entry.find(key);
  if (member == entry.end() || !member->is_string()) return nullptr;
  return member->get_ptr<const std::string*>();
}

}  // namespace

void checkRegularIfPresent(const std::filesystem::path& file) {
  std::optional<platform::EntryKind> kind = platform::entryKindAt(file);
  if (kind && *kind != platform::EntryKind::regularFile) throw notARegularFile(file);
}

Manifest loadManifest(const std::filesystem::path& packageRoot) {
  std::filesystem::path file = packageRoot / "manifest.json";
  checkRegularIfPresent(file);
  Manifest manifest = platform::parseJson(platform::readFile(file), file);
  if (!manifest.is_object()) throw core::InstallerError(3, "manifest.json 无法解析。");
  return manifest;
}

std::vector<std::string> manifestAgentTargets(const Manifest& manifest) {
  std::vector<std::string> targets;
  if (const nlohmann::json* agents = objectList(manifest, "agents")) {
    for (const nlohmann::json& agent : *agents) {
      if (const std::string* target = stringMember(agent, "target_dir")) {
        targets.push_back(*target);
      } else if (const std::string* id = stringMember(agent, "id")) {
        targets.push_back(*id);
      }
    }
  }
  return targets;
}

std::vector<std::string> manifestSkillIDs(const Manifest& manifest) {
  std::vector<std::string> ids;
  if (const nlohmann::json* skills = objectList(manifest, "skills")) {
    for (const nlohmann::json& skill : *skills) {
      if (const std::string* id = stringMember(skill, "id")) ids.push_back(*id);
    }
  }
  return ids;
}

bool isPlainDirectoryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void checkManifestDirectoryNames(const Manifest& manifest) {
  std::vector<std::string> names = manifestAgentTargets(manifest);
  std::vector<std::string> skills = manifestSkillIDs(manifest);
  names.insert(names.end(), skills.begin(), skills.end());
  for (const std::string& name : names) {
    // A name goes into the log and the alerts: a line feed in it would
    // forge log entries and other controls would act on a terminal; a name
    // of blanks only cannot be told apart from none.
    if (!isPlainDirectoryName(name) || platform::holdsControlCharacters(name) ||
        platform::trimWhitespace(name).empty()) {
      throw invalidDirectoryName(name);
    }
  }
}

core::InstallerError invalidDirectoryName(const std::string& name) {
  // Shown visibly: an empty name, or one of blanks and control characters,
  // would leave the message ending at the colon with nothing to see.
  return core::InstallerError(12, "manifest.json 含有无效的目录名：" + platform::visibleForm(name));
}

}  // namespace vesk::source
