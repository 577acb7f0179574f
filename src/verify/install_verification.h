#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "source/manifest.h"

namespace vesk::verify {

// What a successful verification reports: the manifest's agent and skill
// counts (a duplicate entry counts twice), not what was found on disk.
struct VerifiedCounts {
  std::int64_t agents = 0;
  std::int64_t skills = 0;
};

// The workspace and manual files every install must hold, relative to the
// account, in the order they are checked.
inline constexpr std::array<std::string_view, 13> kRequiredFiles = {
    "workspaces/Zarnet商家AI交付包/AGENT_START_HERE.md",
    "workspaces/Zarnet商家AI交付包/00-先读这里/Agent使用地图.md",
    "workspaces/Zarnet商家AI交付包/交付包规则/AGENTS.md",
    "workspaces/Zarnet商家AI交付包/LLM-Wiki/README.md",
    "workspaces/Zarnet商家AI交付包/运行日志/README.md",
    "workspaces/Zarnet商家AI交付包/skill-supplements/skill-reference.md",
    "harness/runtime-policy.json",
    "harness/writeback-policy.json",
    "harness/mvp-acceptance.json",
    "bindings/skill-tool-map.json",
    "runtime-tools/tool-manifest.json",
    "manuals/商家使用手册.md",
    "manuals/商家使用手册.html",
};

// The probe file the write test creates and removes again.
inline constexpr std::string_view kWriteProbeName = ".vesk-write-test";

// <targetURL>/vesk-install-report.json: where a verified install leaves its
// report.
std::filesystem::path installReportPath(const std::filesystem::path& targetURL);

// <targetURL>/workspaces/Zarnet商家AI交付包/运行日志
std::filesystem::path runLogDirectory(const std::filesystem::path& targetURL);

// Where a bound skill's SKILL.md stands in an agent's project at `project`:
// the id's components nested below project/skills. Empty components add
// nothing, so a leading "/" cannot make the id a path of its own; none for
// an id whose ".." would leave the project.
std::optional<std::filesystem::path> boundSkillFile(const std::filesystem::path& project,
                                                    std::string_view skill);

// Checks that the account at `targetURL` holds what `manifest` promises and
// that its workspace is writable. The first failed check throws, in this
// order: per agent in manifest order, its profile (InstallerError 4), no
// placeholder left in it (8), the project's AGENTS.md then agent.json (9),
// each bound skill in the project (10: its id's components nested below
// project/skills, missing when its ".." would leave the project); then each
// manifest skill under skills/ (5); then each required file (7). Finally the
// run-log directory is created if missing and a probe is written there
// atomically and removed again (PlatformError when the directory or the
// probe cannot be written; a probe that cannot be removed is left behind
// silently). Reads nothing but these paths and the agent-skill map.
VerifiedCounts verifyInstall(const std::filesystem::path& targetURL,
                             const source::Manifest& manifest);

}  // namespace vesk::verify
