#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::testing {

// A small package that installs cleanly: two agents ("alpha-agent", named
// by its target_dir, and "beta"), three skills, the agent-skill map binding
// skill-one and skill-two to alpha-agent and skill-three to beta, every
// workspace, harness, binding, tool and manual file an install must hold, and
// the install scripts at the root. Profiles carry both placeholders.
inline const std::vector<std::string> kSampleAgents = {"alpha-agent", "beta"};
inline const std::vector<std::string> kSampleSkills = {"skill-one", "skill-two", "skill-three"};

// The sample package's manifest.json text.
std::string sampleManifestText();

// Writes the sample package with its root at `root`.
void writeSamplePackage(const std::filesystem::path& root);

// Writes what installing the sample package leaves in the account at
// `target`: the package's installable files with profiles rendered for
// account "shop" and each agent's project copied from its agent-core.
void writeSampleInstall(const std::filesystem::path& target);

}  // namespace vesk::testing
