#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/installer_error.h"
#include "source/manifest.h"

namespace vesk::deploy {

// InstallerError 8 for an agent without an agent-core to make its project
// from.
core::InstallerError missingAgentCore(const std::string& agent);

// For every agent target of `manifest`, in manifest order, replaces
// <targetURL>/agents/<target>/project with a fresh copy of the installed
// agents/<target>/agent-core (hidden entries, modes and links included).
// Neither is ever reached through a link: an agent-core that is a link
// counts as missing, and a project that is one is removed, not followed.
// Returns "agents/<target>/project" for each, duplicates kept.
//
// Throws InstallerError 8 naming the first agent whose agent-core holds no
// AGENTS.md (agents before it keep their new projects), or PlatformError
// when removing or copying fails.
std::vector<std::string> generateAgentProjects(const std::filesystem::path& targetURL,
                                               const source::Manifest& manifest);

}  // namespace vesk::deploy
