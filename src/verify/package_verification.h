#pragma once

#include <filesystem>

#include "core/process_values.h"
#include "deploy/package_contents.h"
#include "source/manifest.h"

namespace vesk::verify {

// Runs, on the package before the first change, every check of the
// verification that the package decides: a run that would fail them after
// the install has already taken the account's agents and skills out. In
// the order the install would meet them, with its codes and messages:
// each agent's agent-core with its AGENTS.md (8, as the project generation
// says it); per agent its profile (4), the core files its project gets from
// agent-core (9) and each skill the agent-skill map binds to it (10); each
// manifest skill's SKILL.md (5); each required file (7). A file counts when
// `listing` holds it as a regular file; the map is the package's, or the
// account's own where the package has none (the copy leaves it then). A
// required file the package lacks still counts when the account at
// `targetURL` has it outside the legacy entries the install removes.
// Placeholders left in a profile depend on the account and are left to the
// verification. Throws InstallerError.
void verifyPackageContents(const core::ProcessValues& values,
                           const std::filesystem::path& targetURL, const source::Manifest& manifest,
                           const deploy::PackageListing& listing);

}  // namespace vesk::verify
