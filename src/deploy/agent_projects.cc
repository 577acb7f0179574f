#include "deploy/agent_projects.h"

#include "core/installer_error.h"
#include "platform/directory.h"
#include "platform/file_system.h"
#include "platform/tree_copy.h"
#include "platform/unicode.h"

namespace vesk::deploy {

core::InstallerError missingAgentCore(const std::string& agent) {
  return core::InstallerError(8, "Agent 缺少 agent-core，无法生成 project：" + platform::visibleForm(agent));
}

std::vector<std::string> generateAgentProjects(const std::filesystem::path& targetURL,
                                               const source::Manifest& manifest) {
  std::vector<std::string> generated;
  for (const std::string& target : source::manifestAgentTargets(manifest)) {
    // The agent's directory is followed as the account has it; inside it,
    // agent-core and project are worked on through the directory itself, so
    // a link standing at either is never a way into somewhere else.
    std::optional<platform::Directory> agent =
        platform::openDirectoryIfExists(targetURL / "agents" / target);
    std::optional<platform::Directory> agentCore =
        agent ? platform::openSubdirectory(*agent, "agent-core") : std::nullopt;
    // AGENTS.md is what makes a directory an agent core; without it a
    // project would be an empty shell the application cannot start.
    if (!agentCore || !platform::fileExistsIn(*agentCore, "AGENTS.md")) {
      throw missingAgentCore(target);
    }
    platform::removeEntry(*agent, "project");
    platform::copyEntry(*agent, "agent-core", *agent, "project", platform::TopLink::copyAsLink,
                        platform::DirectoryAccess::usual);
    generated.push_back("agents/" + target + "/project");
  }
  return generated;
}

}  // namespace vesk::deploy
