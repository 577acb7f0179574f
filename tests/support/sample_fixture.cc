/*
 * Lays out the sample package, and a finished install of it, as files on disk. Both writers first
 * call writeCommonFiles(), which writes the manifest, the scripts, each bound agent's agent-core
 * with its skills, the top-level skills, the agent-skill map and every required file. The package
 * then gets profiles that still hold the two placeholders. The install instead gets rendered
 * profiles and a project copy of each agent-core.
 */
#include "support/sample_fixture.h"

#include <map>

#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

// The ordered map yields agents sorted by name. Every name in kSampleAgents needs an entry here,
// since writeSampleInstall() copies the agent-core written from it.
const std::map<std::string, std::vector<std::string>> kBindings = {
    {"alpha-agent", {"skill-one", "skill-two"}},
    {"beta", {"skill-three"}},
};

const std::vector<std::string> kRequiredFiles = {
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

// Builds the JSON by hand with unescaped names, so names must contain no quote or backslash. It
// yields alpha-agent with ["skill-one", "skill-two"], then beta with ["skill-three"].
std::string agentSkillMapText() {
  std::string text = "{\n  \"agents\": {\n";
  bool firstAgent = true;
  for (const auto& [agent, skills] : kBindings) {
    if (!firstAgent) text += ",\n";
    firstAgent = false;
    text += "    \"" + agent + "\": {\"skills\": [";
    // Only the first skill starts without the ", " separator.
    for (size_t i = 0; i < skills.size(); ++i) text += (i ? ", \"" : "\"") + skills[i] + "\"";
    text += "]}";
  }
  return text + "\n  }\n}\n";
}

// Everything but the profiles, which differ between package and install.
void writeCommonFiles(const fs::path& root) {
  writeFile(root / "manifest.json", sampleManifestText());
  writeFile(root / "install-macos.command", "#!/bin/sh\necho install\n");
  writeFile(root / "03-macOS-双击安装.command", "#!/bin/sh\necho 双击安装\n");
  writeFile(root / "validate_install.py", "print('ok')\n");
  writeFile(root / "00-先打开我-安装与启动说明.md", "# 安装与启动说明\n");
  for (const auto& [agent, skills] : kBindings) {
    fs::path core = root / "agents" / agent / "agent-core";
    writeFile(core / "AGENTS.md", "# " + agent + "\n");
    writeFile(core / "agent.json", "{\"id\": \"" + agent + "\"}\n");
    for (const std::string& skill : skills) {
      writeFile(core / "skills" / skill / "SKILL.md", "# " + skill + "\n");
    }
  }
  for (const std::string& skill : kSampleSkills) {
    writeFile(root / "skills" / skill / "SKILL.md", "# " + skill + "\n");
  }
  writeFile(root / "bindings" / "agent-skill-map.json", agentSkillMapText());
  for (const std::string& required : kRequiredFiles) {
    // Files written above keep their content instead of a placeholder.
    if (fs::exists(root / required)) continue;
    // JSON files get "{}" so they still parse; other files get a heading naming their path.
    writeFile(root / required, required.ends_with(".json") ? "{}\n" : "# " + required + "\n");
  }
  writeFile(root / "checksums" / "SHA256SUMS.txt", "");
}

}  // namespace

std::string sampleManifestText() {
  return R"({
  "name": "sample",
  "agents": [{"id": "alpha", "target_dir": "alpha-agent"}, {"id": "beta"}],
  "skills": [{"id": "skill-one"}, {"id": "skill-two"}, {"id": "skill-three"}]
}
)";
}

void writeSamplePackage(const fs::path& root) {
  writeCommonFiles(root);
  for (const std::string& agent : kSampleAgents) {
    writeFile(root / "agents" / agent / "profile.jsonc",
              "{\n  // rendered per account\n  \"account\": \"__KORVO_ACCOUNT_ID__\",\n"
              "  \"home\": \"__KORVO_AGENT_DIR__\"\n}\n");
  }
}

void writeSampleInstall(const fs::path& target) {
  writeCommonFiles(target);
  for (const std::string& agent : kSampleAgents) {
    fs::path directory = target / "agents" / agent;
    // The agent's absolute directory goes into the JSON unescaped.
    writeFile(directory / "profile.jsonc",
              "{\"account\": \"shop\", \"home\": \"" + directory.string() + "\"}\n");
    // Needs the agent-core that writeCommonFiles() wrote for this agent.
    fs::copy(directory / "agent-core", directory / "project", fs::copy_options::recursive);
  }
}

}  // namespace vesk::testing
