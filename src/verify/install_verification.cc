#include "verify/install_verification.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/installer_error.h"
#include "deploy/package_copy.h"
#include "platform/atomic_file.h"
#include "platform/directory.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "platform/unicode.h"
#include "verify/skill_bindings.h"
#include "verify/verification_errors.h"

namespace vesk::verify {
namespace {

namespace fs = std::filesystem;

// A profile that cannot be read or is not UTF-8 counts as empty text: it
// cannot be checked for placeholders, and holding them is all we fail on.
std::string profileText(const fs::path& profile) {
  try {
    std::string text = platform::readFile(profile);
    return platform::isValidUtf8(text) ? text : std::string();
  } catch (const platform::PlatformError&) {
    return {};
  }
}

}  // namespace

// Where a bound skill's SKILL.md stands in an agent's project: the id's
// components appended below project/skills as they are, so that the file
// system answers for each of them, ".." included, as it does for any
// existence test (a ".." after a folder that does not exist leads nowhere).
// Empty components add nothing, so a leading "/" cannot make the id a path
// of its own; an id whose ".." would leave the project has no place in it.
std::optional<fs::path> boundSkillFile(const fs::path& project, std::string_view skill) {
  fs::path file = project / "skills";
  int depth = 1;  // how many components below the project
  while (true) {
    size_t slash = skill.find('/');
    std::string_view component = skill.substr(0, slash);
    if (component == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    if (!component.empty()) file /= component;
    if (slash == std::string_view::npos) break;
    skill.remove_prefix(slash + 1);
  }
  return file / "SKILL.md";
}

namespace {

void verifyAgent(const fs::path& targetURL, const std::string& target) {
  fs::path agentDirectory = targetURL / "agents" / target;
  fs::path profile = agentDirectory / "profile.jsonc";
  if (!platform::fileExists(profile)) {
    throw missingProfile(target);
  }
  std::string text = profileText(profile);
  if (text.find(deploy::kAgentDirectoryPlaceholder) != std::string::npos ||
      text.find(deploy::kAccountPlaceholder) != std::string::npos) {
    throw unrenderedProfile(target);
  }
  fs::path project = agentDirectory / "project";
  for (const char* coreFile : {"AGENTS.md", "agent.json"}) {
    if (!platform::fileExists(project / coreFile)) {
      throw missingCoreFile(target, coreFile);
    }
  }
  for (const std::string& skill : boundSkillIDs(targetURL, target)) {
    std::optional<fs::path> skillFile = boundSkillFile(project, skill);
    if (!skillFile || !platform::fileExists(*skillFile)) {
      throw missingBoundSkill(target, skill);
    }
  }
}

void testWritable(const fs::path& targetURL) {
  // Below the owned folder, never through a link: the probe must land in the
  // account's own run-log directory, not in whatever a link points to.
  fs::path workspaces = targetURL / "workspaces";
  platform::createDirectories(workspaces);
  platform::Directory directory =
      platform::makeDirectoriesBelow(platform::openDirectory(workspaces),
                                     runLogDirectory(targetURL).lexically_relative(workspaces));
  platform::writeFileIn(directory, kWriteProbeName, "write-ok\n");
  try {
    platform::removeEntry(directory, kWriteProbeName);
  } catch (const platform::PlatformError&) {
    // The workspace took the write, which is what was asked; a leftover
    // probe harms nothing.
  }
}

}  // namespace

fs::path installReportPath(const fs::path& targetURL) {
  return targetURL / "vesk-install-report.json";
}

fs::path runLogDirectory(const fs::path& targetURL) {
  return targetURL / "workspaces" / "Zarnet商家AI交付包" / "运行日志";
}

VerifiedCounts verifyInstall(const fs::path& targetURL, const source::Manifest& manifest) {
  std::vector<std::string> agents = source::manifestAgentTargets(manifest);
  std::vector<std::string> skills = source::manifestSkillIDs(manifest);

  for (const std::string& target : agents) verifyAgent(targetURL, target);
  for (const std::string& skill : skills) {
    if (!platform::fileExists(targetURL / "skills" / skill / "SKILL.md")) {
      throw missingSkill(skill);
    }
  }
  for (std::string_view required : kRequiredFiles) {
    if (!platform::fileExists(targetURL / fs::path(required))) {
      throw missingRequiredFile(std::string(required));
    }
  }
  testWritable(targetURL);
  return {static_cast<std::int64_t>(agents.size()), static_cast<std::int64_t>(skills.size())};
}

}  // namespace vesk::verify
