/*
 * Tests boundSkillIDs, which reads one agent's skill ids from the agent-skill map under a
 * directory. The cases show that a map that is missing, unreadable, not JSON or not shaped as an
 * object of agents each holding a skills array of strings gives an empty list rather than an
 * error.
 */
#include "verify/skill_bindings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::verify {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(BoundSkillIDs, ReadsTheAgentsSkillsOrEmpty) {
  struct Case {
    const char* name;
    const char* map;  // nullptr: no map file
    std::vector<std::string> expected;
  };
  // Every case asks for agent "a", matched by exact key. Its list comes back as written, with
  // order and duplicates kept. A single non-string entry empties the whole list rather than being
  // skipped.
  const Case cases[] = {
      {"no map", nullptr, {}},
      {"two skills in file order",
       R"({"agents": {"a": {"skills": ["s2", "s1"]}, "b": {"skills": ["x"]}}, "other": 1})",
       {"s2", "s1"}},
      {"duplicates kept", R"({"agents": {"a": {"skills": ["s", "s"], "tools": []}}})", {"s", "s"}},
      {"agent without member", R"({"agents": {"b": {"skills": ["x"]}}})", {}},
      {"key compared exactly",
       R"({"agents": {"A": {"skills": ["x"]}, "a ": {"skills": ["y"]}}})",
       {}},
      {"one number among strings", R"({"agents": {"a": {"skills": ["s", 3]}}})", {}},
      {"skills not an array", R"({"agents": {"a": {"skills": "s"}}})", {}},
      {"agent not an object", R"({"agents": {"a": ["s"]}})", {}},
      {"agents an array", R"({"agents": []})", {}},
      {"top level an array", R"([{"agents": {"a": {"skills": ["s"]}}}])", {}},
      {"not JSON", "{\"agents\": ", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own directory, so a "no map" case never sees an earlier case's map.
    TempDir temp;
    if (c.map != nullptr) writeFile(agentSkillMapPath(temp.path()), c.map);
    EXPECT_EQ(boundSkillIDs(temp.path(), "a"), c.expected) << c.name;
  }
}

TEST(BoundSkillIDs, UnreadableMapGivesEmptyList) {
  TempDir temp;
  // A directory where the map file belongs cannot be read as a file.
  fs::create_directories(agentSkillMapPath(temp.path()));  // a directory, not a file
  EXPECT_TRUE(boundSkillIDs(temp.path(), "a").empty());
}

}  // namespace
}  // namespace vesk::verify
