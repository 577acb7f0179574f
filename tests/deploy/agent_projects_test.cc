/*
 * Checks generateAgentProjects. For each agent id in a manifest, it rebuilds agents/<id>/project
 * in an account directory from that agent's agent-core. It returns the relative project paths in
 * manifest order and fails with installer error 8 when an agent has no usable agent-core. The
 * tests build real trees, links included, in a temporary directory and read the results back.
 */
#include "deploy/agent_projects.h"

#include <gtest/gtest.h>

#include "core/installer_error.h"
#include "support/temp_dir.h"

namespace vesk::deploy {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Builds {"agents": [{"id": ...}, ...]} with one object per name, duplicates and order kept.
source::Manifest manifestWithAgents(const std::vector<std::string>& targets) {
  source::Manifest manifest = {{"agents", nlohmann::json::array()}};
  for (const std::string& target : targets) manifest["agents"].push_back({{"id", target}});
  return manifest;
}

// Fills agent-core with an AGENTS.md holding marker, a JSON file, a nested skill and a dot file,
// so a test can tell which core a project came from.
void writeCore(const fs::path& agent, const std::string& marker) {
  writeFile(agent / "agent-core" / "AGENTS.md", marker);
  writeFile(agent / "agent-core" / "agent.json", "{}");
  writeFile(agent / "agent-core" / "skills" / "s" / "SKILL.md", "skill");
  writeFile(agent / "agent-core" / ".hidden", "hidden");
}

// "one" is listed twice and appears twice in the result. Its old project held stale.md, which must
// be gone afterwards, so the project is replaced rather than merged into. The dot file shows that
// hidden files are copied too.
TEST(GenerateAgentProjects, RebuildsEachProjectFromAgentCore) {
  TempDir temp;
  fs::path target = temp / "账号 a";
  writeCore(target / "agents" / "one", "one");
  writeCore(target / "agents" / "two", "two");
  writeFile(target / "agents" / "one" / "project" / "stale.md", "old project");
  writeFile(target / "agents" / "one" / "project" / "AGENTS.md", "old");

  std::vector<std::string> generated =
      generateAgentProjects(target, manifestWithAgents({"one", "two", "one"}));

  EXPECT_EQ(generated, (std::vector<std::string>{"agents/one/project", "agents/two/project",
                                                 "agents/one/project"}));
  for (const char* agent : {"one", "two"}) {
    fs::path project = target / "agents" / agent / "project";
    EXPECT_EQ(readFile(project / "AGENTS.md"), agent);
    EXPECT_EQ(readFile(project / "skills" / "s" / "SKILL.md"), "skill");
    EXPECT_EQ(readFile(project / ".hidden"), "hidden");
  }
  EXPECT_FALSE(fs::exists(target / "agents" / "one" / "project" / "stale.md"));
}

TEST(GenerateAgentProjects, NoAgentsTouchesNothing) {
  TempDir temp;
  // With no agents, not even the target directory is created.
  EXPECT_TRUE(generateAgentProjects(temp / "t", manifestWithAgents({})).empty());
  EXPECT_FALSE(fs::exists(temp / "t"));
}

// Three ways for the second agent to lack an agent-core all give code 8 with a message naming that
// agent. The third agent, "later", has no directory of its own.
TEST(GenerateAgentProjects, AgentCoreWithoutAgentsMdFailsWithCode8) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& agent);
  };
  const Case cases[] = {
      {"agent-core without AGENTS.md",
       [](const fs::path& agent) { writeFile(agent / "agent-core" / "agent.json", "{}"); }},
      {"agent without agent-core", [](const fs::path& agent) { writeFile(agent / "x.md", ""); }},
      {"no agent directory at all", [](const fs::path&) {}},
  };
  for (const Case& c : cases) {
    TempDir temp;
    fs::path target = temp / "t";
    writeCore(target / "agents" / "good", "good");
    c.prepare(target / "agents" / "broken");
    try {
      generateAgentProjects(target, manifestWithAgents({"good", "broken", "later"}));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), 8) << c.name;
      EXPECT_STREQ(error.what(), "Agent 缺少 agent-core，无法生成 project：broken") << c.name;
    }
    // Agents before the failing one keep their new projects.
    EXPECT_TRUE(fs::exists(target / "agents" / "good" / "project" / "AGENTS.md")) << c.name;
  }
}

TEST(GenerateAgentProjects, NeverWorksThroughALinkInTheAgentsDirectory) {
  TempDir temp;
  fs::path target = temp / "账号 a";
  writeFile(temp / "elsewhere" / "theirs.md", "kept");
  // A project that is a link goes; what it points to stays.
  writeCore(target / "agents" / "one", "one");
  // The existing project is a directory link pointing outside the account.
  fs::create_directory_symlink(temp / "elsewhere", target / "agents" / "one" / "project");
  generateAgentProjects(target, manifestWithAgents({"one"}));
  EXPECT_FALSE(fs::is_symlink(target / "agents" / "one" / "project"));
  EXPECT_EQ(readFile(target / "agents" / "one" / "project" / "AGENTS.md"), "one");
  EXPECT_EQ(readFile(temp / "elsewhere" / "theirs.md"), "kept");
  EXPECT_FALSE(fs::exists(temp / "elsewhere" / "AGENTS.md"));

  // An agent-core that is a link is no agent core.
  writeCore(temp / "core elsewhere", "theirs");
  fs::create_directories(target / "agents" / "two");
  // This agent-core is a link to a complete core elsewhere, and it is refused like a missing one.
  fs::create_directory_symlink(temp / "core elsewhere" / "agent-core",
                               target / "agents" / "two" / "agent-core");
  try {
    generateAgentProjects(target, manifestWithAgents({"two"}));
    ADD_FAILURE() << "no error";
  } catch (const core::InstallerError& error) {
    EXPECT_EQ(error.code(), 8);
  }
}

}  // namespace
}  // namespace vesk::deploy
