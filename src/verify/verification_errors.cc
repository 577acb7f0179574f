/*
 * Builds each InstallerError the installer raises for an incomplete install, as one code and one
 * message. Every name taken from the manifest or the map goes through platform::visibleForm before
 * it is joined into the message text.
 */
#include "verify/verification_errors.h"

#include "platform/unicode.h"

namespace vesk::verify {

core::InstallerError missingProfile(const std::string& agent) {
  return core::InstallerError(4, "安装后缺少 Agent profile：" + platform::visibleForm(agent));
}

core::InstallerError missingSkill(const std::string& skill) {
  return core::InstallerError(5, "安装后缺少 Skill：" + platform::visibleForm(skill));
}

core::InstallerError missingRequiredFile(const std::string& relativePath) {
  return core::InstallerError(7, "安装后缺少 VESK 工作区或手册文件：" + platform::visibleForm(relativePath));
}

core::InstallerError unrenderedProfile(const std::string& agent) {
  return core::InstallerError(8, "Agent profile 仍有未渲染占位符：" + platform::visibleForm(agent));
}

core::InstallerError missingCoreFile(const std::string& agent, const std::string& file) {
  // Only the agent id goes through visibleForm. The file name is used as given, and the callers
  // shown pass only the literals AGENTS.md and agent.json.
  return core::InstallerError(9, "Agent project 缺少核心文件：" + platform::visibleForm(agent) + "/" + file);
}

// Both ids go through visibleForm separately, then are joined with "/".
core::InstallerError missingBoundSkill(const std::string& agent, const std::string& skill) {
  return core::InstallerError(10, "Agent project 缺少绑定 Skill：" + platform::visibleForm(agent) + "/" +
                                     platform::visibleForm(skill));
}

}  // namespace vesk::verify
