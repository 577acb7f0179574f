#include "deploy/agent_projects.h"

#include "core/installer_error.h"
#include "backup/file_helpers.h"
#include "platform/file_system.h"

namespace vesk::deploy {

std::vector<std::string> generateAgentProjects(const std::filesystem::path& targetURL,
                                               const source::Manifest& manifest) {
  std::vector<std::string> generated;
  for (const std::string& target : source::manifestAgentTargets(manifest)) {
    std::filesystem::path agentDirectory = targetURL / "agents" / target;
    std::filesystem::path agentCore = agentDirectory / "agent-core";
    std::filesystem::path project = agentDirectory / "project";
    // AGENTS.md is what makes a directory an agent core; without it a
    // project would be an empty shell the application cannot start.
    if (!platform::fileExists(agentCore / "AGENTS.md")) {
      throw core::InstallerError(8, "Agent 缺少 agent-core，无法生成 project：" + target);
    }
    backup::removeIfExists(project);
    platform::copyItem(agentCore, project);
    generated.push_back("agents/" + target + "/project");
  }
  return generated;
}

}  // namespace vesk::deploy
