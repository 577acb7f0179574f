/*
 * Tests verifyInstall against a sample installation written into a temporary directory. Each case
 * breaks one or two things on disk, then checks the counts returned or the first InstallerError's
 * code and message. Together the cases pin down the checking order. Agents are checked one at a
 * time (profile, placeholders, core files, bound skills), then manifest skills, then required
 * files in list order, and last a write probe in the run log directory. Failures of that probe
 * surface as PlatformError instead.
 */
#include "verify/install_verification.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "core/installer_error.h"
#include "platform/platform_error.h"
#include "support/sample_fixture.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace vesk::verify {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// The manifest is parsed afresh on each call, so a test may change its copy freely.
source::Manifest sampleManifest() { return nlohmann::json::parse(testing::sampleManifestText()); }

// The directory of agent `name` under the install target.
fs::path agent(const fs::path& target, const char* name) { return target / "agents" / name; }

TEST(VerifyInstall, CompleteInstallPassesAndLeavesNoProbe) {
  TempDir temp;
  // A name with Chinese characters and a space exercises path handling beyond ASCII.
  fs::path target = temp / "账号 shop";
  testing::writeSampleInstall(target);
  VerifiedCounts counts = verifyInstall(target, sampleManifest());
  EXPECT_EQ(counts.agents, 2);
  EXPECT_EQ(counts.skills, 3);
  // The write probe must be gone once writing has been proven.
  EXPECT_FALSE(fs::exists(runLogDirectory(target) / ".vesk-write-test"));
}

TEST(VerifyInstall, CountsComeFromTheManifest) {
  TempDir temp;
  testing::writeSampleInstall(temp.path());
  source::Manifest manifest = sampleManifest();
  // Ids already in the sample are appended again, and the counts go from 3 skills and 2 agents to
  // 4 and 3. So the counts are manifest entries, and duplicates pass because their files exist.
  manifest["skills"].push_back({{"id", "skill-one"}});
  manifest["agents"].push_back({{"id", "beta"}});
  VerifiedCounts counts = verifyInstall(temp.path(), manifest);
  EXPECT_EQ(counts.agents, 3);
  EXPECT_EQ(counts.skills, 4);

  source::Manifest empty = {{"agents", nlohmann::json::array()},
                            {"skills", nlohmann::json::array()}};
  // The same install on disk with nothing to check gives zero counts.
  counts = verifyInstall(temp.path(), empty);
  EXPECT_EQ(counts.agents, 0);
  EXPECT_EQ(counts.skills, 0);
}

TEST(VerifyInstall, FirstFailedCheckNamesWhatIsMissing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakInstall;
    int code;
    std::string message;
  };
  // Each case gives what is broken, the expected code and the exact message. The codes here are 4
  // profile, 8 placeholder, 9 core file, 10 bound skill, 5 manifest skill and 7 required file.
  const Case cases[] = {
      {"profile missing",
       [](const fs::path& t) { fs::remove(agent(t, "alpha-agent") / "profile.jsonc"); }, 4,
       "安装后缺少 Agent profile：alpha-agent"},
      {"agent directory placeholder left",
       [](const fs::path& t) {
         writeFile(agent(t, "beta") / "profile.jsonc", "{\"d\": \"__KORVO_AGENT_DIR__\"}");
       },
       8, "Agent profile 仍有未渲染占位符：beta"},
      {"project lacks both core files",
       [](const fs::path& t) {
         // With both core files gone, AGENTS.md is the one named.
         fs::remove(agent(t, "beta") / "project" / "AGENTS.md");
         fs::remove(agent(t, "beta") / "project" / "agent.json");
       },
       9, "Agent project 缺少核心文件：beta/AGENTS.md"},
      {"bound skill only under skills/",
       [](const fs::path& t) {
         // The skill still exists in the install's own skills/ directory, but the agent's project
         // must hold its own copy.
         fs::remove_all(agent(t, "alpha-agent") / "project" / "skills" / "skill-two");
       },
       10, "Agent project 缺少绑定 Skill：alpha-agent/skill-two"},
      {"manifest skill missing",
       [](const fs::path& t) { fs::remove(t / "skills" / "skill-three" / "SKILL.md"); }, 5,
       "安装后缺少 Skill：skill-three"},
      {"manual missing", [](const fs::path& t) { fs::remove(t / "manuals" / "商家使用手册.html"); },
       7, "安装后缺少 VESK 工作区或手册文件：manuals/商家使用手册.html"},
      // Agents are checked one by one, all four checks each, before skills
      // and required files.
      {"first agent's profile before second agent's core file",
       [](const fs::path& t) {
         fs::remove(agent(t, "alpha-agent") / "profile.jsonc");
         fs::remove(agent(t, "beta") / "project" / "agent.json");
       },
       4, "安装后缺少 Agent profile：alpha-agent"},
      {"account placeholder left, after the agent's profile",
       [](const fs::path& t) {
         // The placeholder check comes after the profile's presence but before core files, so code
         // 8 wins over the missing AGENTS.md.
         writeFile(agent(t, "alpha-agent") / "profile.jsonc", "__KORVO_ACCOUNT_ID__");
         fs::remove(agent(t, "alpha-agent") / "project" / "AGENTS.md");
       },
       8, "Agent profile 仍有未渲染占位符：alpha-agent"},
      {"agent.json after AGENTS.md",
       [](const fs::path& t) {
         fs::remove(agent(t, "alpha-agent") / "project" / "agent.json");
         fs::remove_all(agent(t, "alpha-agent") / "project" / "skills");
       },
       9, "Agent project 缺少核心文件：alpha-agent/agent.json"},
      {"bound skills of the first agent before the second agent",
       [](const fs::path& t) {
         fs::remove_all(agent(t, "alpha-agent") / "project" / "skills" / "skill-one");
         fs::remove(agent(t, "beta") / "profile.jsonc");
       },
       10, "Agent project 缺少绑定 Skill：alpha-agent/skill-one"},
      {"every agent before any skill",
       [](const fs::path& t) {
         // Beta's bound copy and the top-level skill-one are both missing. The agent checks run
         // first, so code 10 is the error.
         fs::remove_all(t / "skills" / "skill-one");
         fs::remove(agent(t, "beta") / "project" / "skills" / "skill-three" / "SKILL.md");
       },
       10, "Agent project 缺少绑定 Skill：beta/skill-three"},
      {"skills before required files",
       [](const fs::path& t) {
         // Harness files and a skill are both gone. Skills are checked before required files, so
         // code 5 is the error.
         fs::remove_all(t / "harness");
         fs::remove_all(t / "skills" / "skill-two");
       },
       5, "安装后缺少 Skill：skill-two"},
      // The map comes from the package as it stands: a bound id may hold
      // anything, and reaches the log only in its visible form.
      {"bound id that does not print",
       [](const fs::path& t) {
         // The id appears in the message as a JSON string with its line feed escaped, so it cannot
         // start a line of its own in a log.
         writeFile(t / "bindings" / "agent-skill-map.json",
                   nlohmann::json{
                       {"agents", {{"beta", {{"skills", {"x\n[2026-01-01T00:00:00Z] forged"}}}}}}}
                       .dump());
       },
       10, "Agent project 缺少绑定 Skill：beta/\"x\\n[2026-01-01T00:00:00Z] forged\""},
      {"required files in list order",
       [](const fs::path& t) {
         fs::remove(t / "manuals" / "商家使用手册.md");
         // The manual is removed too, but the workspace file comes before it in the required list
         // and is named first.
         fs::remove(t / "workspaces" / "Zarnet商家AI交付包" / "交付包规则" / "AGENTS.md");
       },
       7, "安装后缺少 VESK 工作区或手册文件：workspaces/Zarnet商家AI交付包/交付包规则/AGENTS.md"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh install, so no breakage carries over to the next.
    TempDir temp;
    fs::path target = temp / "t";
    testing::writeSampleInstall(target);
    c.breakInstall(target);
    try {
      verifyInstall(target, sampleManifest());
      // Reaching this line means verifyInstall returned normally, which every case counts as a
      // failure.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const core::InstallerError& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
    // A failed check stops before the write test.
    EXPECT_FALSE(fs::exists(runLogDirectory(target) / ".vesk-write-test")) << c.name;
  }
}

TEST(VerifyInstall, ExistenceIsWhatCounts) {
  TempDir temp;
  fs::path target = temp.path();
  testing::writeSampleInstall(target);
  // A profile that is not UTF-8 cannot be checked for placeholders, and an
  // entry that is a directory still counts as present.
  writeFile(agent(target, "alpha-agent") / "profile.jsonc", "\xff __KORVO_ACCOUNT_ID__");
  fs::remove(agent(target, "beta") / "project" / "agent.json");
  fs::create_directories(agent(target, "beta") / "project" / "agent.json");
  // Bindings that cannot be read bind nothing.
  writeFile(target / "bindings" / "agent-skill-map.json", "not json");
  // With the map unreadable, removing alpha-agent's project skills entirely is still accepted.
  fs::remove_all(agent(target, "alpha-agent") / "project" / "skills");
  // The placeholder, the directory in place of agent.json and the missing project skills all pass,
  // with both agents counted.
  EXPECT_EQ(verifyInstall(target, sampleManifest()).agents, 2);
}

TEST(VerifyInstall, BoundSkillIsLookedUpInsideTheProjectOnly) {
  TempDir temp;
  fs::path target = temp / "t";
  testing::writeSampleInstall(target);
  // Where a bound id could lead if it were a path of its own: an installed
  // skill outside the project, present on disk.
  const std::string absolute = (target / "skills" / "skill-one").string();
  struct Case {
    std::string skill;
    bool missing;
  } cases[] = {
      {absolute, true},
      {"../../../skills/skill-one", true},
      {"../../../../t/skills/skill-one", true},
      // A leading or doubled "/" adds nothing: the project's own skill-three
      // is meant.
      {"/skill-three", false},
      {"skill-three//", false},
      // The file system answers for every component: a ".." after a folder
      // that does not exist leads nowhere, one after a folder that does
      // leads back.
      {"nonexistent/../skill-three", true},
      {"skill-three/../skill-three", false},
      {"./skill-three", false},
  };
  // The same install serves every case; only the map, naming one bound skill for beta, is
  // rewritten each time.
  for (const Case& c : cases) {
    writeFile(target / "bindings" / "agent-skill-map.json",
              nlohmann::json{{"agents", {{"beta", {{"skills", {c.skill}}}}}}}.dump());
    try {
      verifyInstall(target, sampleManifest());
      EXPECT_FALSE(c.missing) << c.skill << ": no error";
    } catch (const core::InstallerError& error) {
      EXPECT_TRUE(c.missing) << c.skill << ": " << error.message();
      EXPECT_EQ(error.code(), 10) << c.skill;
      // The message repeats the id exactly as written in the map, e.g.
      // "beta/../../../skills/skill-one".
      EXPECT_EQ(error.message(), "Agent project 缺少绑定 Skill：beta/" + c.skill) << c.skill;
    }
  }
}

TEST(VerifyInstall, UnwritableWorkspaceFailsWithThePlatformError) {
  TempDir temp;
  fs::path target = temp.path();
  testing::writeSampleInstall(target);
  // A directory where the probe goes cannot be replaced by a file.
  fs::create_directories(runLogDirectory(target) / ".vesk-write-test");
  // A blocked probe is not an install check failure, so the error is a PlatformError rather than
  // an InstallerError.
  EXPECT_THROW(verifyInstall(target, sampleManifest()), platform::PlatformError);
}

TEST(VerifyInstall, ReadOnlyRunLogDirectoryFails) {
  TempDir temp;
  fs::path target = temp / "账号 shop";
  testing::writeSampleInstall(target);
  fs::path directory = runLogDirectory(target);
  // Root writes through file modes: only a read-only mount stops it.
  std::optional<testing::ScopedMount> readOnly;
  // There are three paths. A read-only bind mount is used when mounting is possible. The test is
  // skipped for root without mounting. Otherwise a non-root user gets mode 0555. The expected
  // reason text differs with the path taken.
  std::string reason = "Permission denied";
  if (testing::mountingUnavailable().empty()) {
    readOnly.emplace(testing::ScopedMount::readOnlyBind(directory));
    reason = "Read-only file system";
  } else if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only directories, and mounting is not permitted: "
                 << testing::mountingUnavailable();
  } else {
    fs::permissions(directory, fs::perms(0555));
  }
  try {
    verifyInstall(target, sampleManifest());
    ADD_FAILURE() << "no error";
  } catch (const platform::PlatformError& error) {
    // The message has the form: create "<probe path>": <reason>.
    EXPECT_EQ(std::string(error.what()),
              "create \"" + (directory / kWriteProbeName).string() + "\": " + reason);
  }
  // The mount is undone before the mode goes back to 0755, so TempDir can remove the tree.
  readOnly.reset();
  fs::permissions(directory, fs::perms(0755));
  // The failed create left no probe file behind.
  EXPECT_FALSE(fs::exists(directory / kWriteProbeName));
}

}  // namespace
}  // namespace vesk::verify
