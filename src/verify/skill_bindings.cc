/*
 * Finds the installed agent-skill map and pulls one agent's skill ids out of its JSON.
 * boundSkillIDs reads the file and passes the text to boundSkillIDsIn. The package check calls
 * boundSkillIDsIn directly with text it has read itself.
 */
#include "verify/skill_bindings.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/platform_error.h"

namespace vesk::verify {

std::filesystem::path agentSkillMapPath(const std::filesystem::path& targetURL) {
  return targetURL / "bindings" / "agent-skill-map.json";
}

std::vector<std::string> boundSkillIDs(const std::filesystem::path& targetURL,
                                       const std::string& agentID) {
  std::string text;
  try {
    text = platform::readFile(agentSkillMapPath(targetURL));
  } catch (const platform::PlatformError&) {
    return {};
  }
  return boundSkillIDsIn(text, agentID);
}

std::vector<std::string> boundSkillIDsIn(std::string_view text, const std::string& agentID) {
  // With exceptions off, invalid or empty text parses to a discarded value rather than throwing.
  // That value is not an object, so the next line returns empty.
  nlohmann::json map = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!map.is_object()) return {};
  auto agents = map.find("agents");
  if (agents == map.end() || !agents->is_object()) return {};
  auto agent = agents->find(agentID);
  if (agent == agents->end() || !agent->is_object()) return {};
  auto skills = agent->find("skills");
  if (skills == agent->end() || !skills->is_array()) return {};
  // Either every entry is kept or none is. One non-string entry empties the whole list, and it
  // also keeps get<> from throwing on a mixed array.
  if (!std::all_of(skills->begin(), skills->end(),
                   [](const nlohmann::json& skill) { return skill.is_string(); })) {
    return {};
  }
  return skills->get<std::vector<std::string>>();
}

}  // namespace vesk::verify
