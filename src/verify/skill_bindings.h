#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::verify {

// <targetURL>/bindings/agent-skill-map.json, the installed agent-skill map.
std::filesystem::path agentSkillMapPath(const std::filesystem::path& targetURL);

// The skill ids the installed agent-skill map binds to `agentID`: the strings
// of agents.<agentID>.skills, in file order, duplicates kept. Read afresh on
// every call. Never throws: a missing or unreadable file, invalid JSON, or
// any member missing or of the wrong type (one non-string skill included)
// gives the empty list.
std::vector<std::string> boundSkillIDs(const std::filesystem::path& targetURL,
                                       const std::string& agentID);

// boundSkillIDs for the map's text already read.
std::vector<std::string> boundSkillIDsIn(std::string_view text, const std::string& agentID);

}  // namespace vesk::verify
