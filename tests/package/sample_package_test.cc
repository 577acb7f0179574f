// Consistency of the content package that the build bundles: the installer
// verifies an account against exactly these files after copying them, so a
// gap here would make every install of the sample fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/install_filter.h"
#include "deploy/package_checksums.h"
#include "deploy/root_install_files.h"
#include "source/manifest.h"
#include "support/temp_dir.h"
#include "test_locations.h"
#include "verify/install_verification.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::readFile;

// The bundled package's root, fixed at build time by VESK_SOURCE_PACKAGE; every path these tests
// check is relative to it.
const fs::path kPackage = VESK_SOURCE_PACKAGE;

// Strict parsing: comments are rejected and any syntax error throws. A malformed file fails the
// test that reads it, either through the uncaught exception or through EXPECT_NO_THROW. Only
// profile.jsonc is parsed with comments allowed.
json parseJsonFile(const fs::path& path) {
  return json::parse(readFile(path), nullptr, /*allow_exceptions=*/true,
                     /*ignore_comments=*/false);
}

// Literal replacement. The search resumes after the inserted text, so a replacement that contains
// `from` is not replaced again. For example, "ab" becomes "xab" in "ab ab": the first match is at
// 0, the next search starts at 3 and finds 4, giving "xab xab".
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The directory names directly below `directory`, sorted.
std::set<std::string> subdirectoryNames(const fs::path& directory) {
  std::set<std::string> names;
  // With an error_code, a missing or unreadable directory ends the loop at once. The result is
  // then an empty set, so comparisons report a mismatch instead of throwing.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    // is_directory follows links, so a link to a directory is counted as a subdirectory.
    if (entry.is_directory()) names.insert(entry.path().filename().string());
  }
  return names;
}

// Regular files below the package root as "/"-separated relative paths,
// hidden entries left out as the installer's walk leaves them out.
std::vector<std::string> packageFiles() {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(kPackage);
       it != fs::recursive_directory_iterator(); ++it) {
    // Turning off recursion on a hidden directory skips its whole subtree, not just the entry.
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // is_regular_file follows links, so the separate symlink check keeps links to files out of the
    // list.
    if (it->is_regular_file() && !it->is_symlink()) {
      files.push_back(fs::relative(it->path(), kPackage).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A path counts as installed only when both deploy checks accept it. The root file names are
// computed once, on the first call, and reused after that.
bool installed(const std::string& relative) {
  static const std::set<std::string> rootFiles = deploy::rootInstallFileNames();
  return !deploy::shouldSkip(relative) && deploy::installableRelativePath(relative, rootFiles);
}

// SetUp runs before every test, so each test gets a freshly loaded manifest and the agent and
// skill lists derived from it.
class SamplePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manifest_ = source::loadManifest(kPackage);
    agents_ = source::manifestAgentTargets(manifest_);
    skills_ = source::manifestSkillIDs(manifest_);
  }

  source::Manifest manifest_;
  std::vector<std::string> agents_;
  std::vector<std::string> skills_;
};

TEST_F(SamplePackageTest, ManifestNamesNineAgentsAndThirtySixDistinctSkills) {
  // The confirmation and summary texts promise nine agents, and the first-run
  // card starts the delivery manager, so the set and its head are fixed.
  const std::vector<std::string> expectedAgents = {
      "vesk-delivery-manager",  "vesk-store-builder", "vesk-listing-designer",
      "vesk-showcase-operator", "vesk-p4p-rfq",       "vesk-inquiry-followup",
      "vesk-team-lead",         "vesk-wiki-keeper",   "vesk-review-analyst",
  };
  // The vectors are compared element by element, so both the order and the first agent matter, not
  // just the set.
  EXPECT_EQ(agents_, expectedAgents);
  for (const json& agent : manifest_["agents"]) {
    // The two defaults differ, so an agent that lacks both target_dir and id fails instead of
    // matching "" against "".
    EXPECT_EQ(agent.value("target_dir", ""), agent.value("id", "-")) << agent.dump();
    EXPECT_FALSE(agent.value("name", "").empty()) << agent.dump();
    EXPECT_FALSE(agent.value("description", "").empty()) << agent.dump();
  }
  EXPECT_EQ(manifest_["agents"][0].value("name", ""), "VESK交付管家");

  // This ASSERT stops the test when the count is wrong, before the per-id checks run.
  ASSERT_EQ(skills_.size(), 36u);
  // The set is the same size as the vector only when no id repeats; 36 ids with one duplicate give
  // a set of 35.
  EXPECT_EQ(std::set<std::string>(skills_.begin(), skills_.end()).size(), skills_.size())
      << "duplicate skill id";
  for (const std::string& id : skills_) {
    EXPECT_TRUE(id.starts_with("vesk-")) << id;
    // Only lowercase ASCII letters, digits and dashes are allowed, since these ids are also used
    // below as directory names under skills/.
    EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    })) << id;
  }
  EXPECT_NE(std::find(skills_.begin(), skills_.end(), "vesk-store-audit"), skills_.end());
  for (const json& skill : manifest_["skills"]) {
    EXPECT_FALSE(skill.value("name", "").empty()) << skill.dump();
    EXPECT_FALSE(skill.value("description", "").empty()) << skill.dump();
  }
}

TEST_F(SamplePackageTest, EveryAgentHasCoreFilesAndAProfileThatRendersToJson) {
  // An account id with non-ASCII characters and a space, so the substitution is tested on awkward
  // text. Nothing is created on disk.
  const std::string accountId = "张三的店 01";
  const fs::path accountDir = fs::path("/home/测试 用户/.korvo/accounts") / accountId;
  for (const std::string& agent : agents_) {
    const fs::path agentDir = kPackage / "agents" / agent;
    for (const char* core : {"profile.jsonc", "agent-core/AGENTS.md", "agent-core/agent.json"}) {
      EXPECT_TRUE(fs::is_regular_file(agentDir / core)) << agent << "/" << core;
    }
    // The id inside agent.json must match the agent's directory name.
    EXPECT_EQ(parseJsonFile(agentDir / "agent-core/agent.json").value("id", ""), agent);

    const std::string profile = readFile(agentDir / "profile.jsonc");
    EXPECT_NE(profile.find("__KORVO_ACCOUNT_ID__"), std::string::npos) << agent;
    EXPECT_NE(profile.find("__KORVO_AGENT_DIR__"), std::string::npos) << agent;

    // Rendered the way the installer renders it: literal, account id first.
    std::string rendered = replaceAll(profile, "__KORVO_ACCOUNT_ID__", accountId);
    // The account id is replaced first and the agent directory second, as the installer does. The
    // directory path also holds spaces and non-ASCII characters.
    rendered =
        replaceAll(rendered, "__KORVO_AGENT_DIR__", (accountDir / "agents" / agent).string());
    // No "__KORVO_" text may survive, so the profile uses no placeholder beyond these two.
    EXPECT_EQ(rendered.find("__KORVO_"), std::string::npos) << agent;
    json parsed;
    // The profile must still be valid JSON (with comments) after substitution, so a placeholder
    // must sit where the inserted text keeps the quoting intact.
    EXPECT_NO_THROW(parsed = json::parse(rendered, nullptr, true, /*ignore_comments=*/true))
        << agent << "\n"
        << rendered;
    EXPECT_TRUE(parsed.is_object()) << agent;
    // dump() keeps non-ASCII characters as UTF-8 by default, so finding the raw account id shows
    // that it reached some value.
    EXPECT_NE(parsed.dump().find(accountId), std::string::npos) << agent;
  }
}

TEST_F(SamplePackageTest, BindingsMatchAgentCoresAndNameOnlyManifestSkills) {
  const std::set<std::string> manifestSkills(skills_.begin(), skills_.end());
  const json map = parseJsonFile(kPackage / "bindings/agent-skill-map.json");
  // ASSERT, because items() below needs an object.
  ASSERT_TRUE(map["agents"].is_object());

  std::set<std::string> mappedAgents;
  std::set<std::string> boundSkills;
  for (const auto& [agent, entry] : map["agents"].items()) {
    mappedAgents.insert(agent);
    // at() throws when an agent entry has no "skills" key, which fails the test.
    const std::vector<std::string> bound = entry.at("skills").get<std::vector<std::string>>();
    const std::set<std::string> boundSet(bound.begin(), bound.end());
    EXPECT_EQ(boundSet.size(), bound.size()) << agent << ": a skill bound twice";
    // Each agent binds between 3 and 6 skills, both limits inclusive.
    EXPECT_GE(bound.size(), 3u) << agent;
    EXPECT_LE(bound.size(), 6u) << agent;
    // The project is a copy of agent-core, and verification looks for every
    // bound skill there; a skill shipped but not bound would go unnoticed.
    EXPECT_EQ(subdirectoryNames(kPackage / "agents" / agent / "agent-core/skills"), boundSet)
        << agent;
    for (const std::string& skill : bound) {
      EXPECT_TRUE(manifestSkills.contains(skill)) << agent << " binds unknown " << skill;
      EXPECT_TRUE(fs::is_regular_file(kPackage / "agents" / agent / "agent-core/skills" / skill /
                                      "SKILL.md"))
          << agent << "/" << skill;
      // Collected across all agents, so the check after the loop can tell whether any manifest
      // skill is bound to no agent at all.
      boundSkills.insert(skill);
    }
  }
  // The map must name exactly the manifest's agents, with none missing and none extra.
  EXPECT_EQ(mappedAgents, std::set<std::string>(agents_.begin(), agents_.end()));
  EXPECT_EQ(boundSkills, manifestSkills) << "every skill is bound to some agent";

  for (const std::string& skill : skills_) {
    const std::string text = readFile(kPackage / "skills" / skill / "SKILL.md");
    // The front matter must begin byte for byte with the skill's own name. Line endings must be
    // LF, because CRLF fails this prefix check.
    EXPECT_TRUE(text.starts_with("---\nname: " + skill + "\n")) << skill;
  }
  EXPECT_EQ(subdirectoryNames(kPackage / "skills"), manifestSkills)
      << "skills/ holds exactly the manifest's";

  const json tools = parseJsonFile(kPackage / "runtime-tools/tool-manifest.json");
  std::set<std::string> toolIds;
  for (const json& tool : tools.at("tools")) {
    toolIds.insert(tool.at("id").get<std::string>());
    // Tool paths are relative to the package root.
    EXPECT_TRUE(fs::is_regular_file(kPackage / tool.at("path").get<std::string>())) << tool.dump();
  }
  const json skillTools = parseJsonFile(kPackage / "bindings/skill-tool-map.json");
  // Every key in this map must be a manifest skill, but a skill with no tools may be absent from
  // it.
  for (const auto& [skill, entry] : skillTools.at("skills").items()) {
    EXPECT_TRUE(manifestSkills.contains(skill)) << "skill-tool-map names unknown " << skill;
    for (const json& tool : entry.at("tools")) {
      EXPECT_TRUE(toolIds.contains(tool.get<std::string>())) << skill << " uses unknown " << tool;
    }
  }
}

TEST_F(SamplePackageTest, FilesTheInstallChecksAndTheRootFilesArePresent) {
  // What verification requires, read from verification itself so the two
  // cannot drift apart, plus the first-run card the summary alert names.
  std::vector<std::string> required(verify::kRequiredFiles.begin(), verify::kRequiredFiles.end());
  // The first-run card is required as well, though verification does not list it.
  required.push_back("manuals/首跑指令卡.md");
  for (const std::string& name : deploy::rootInstallFileNames()) required.push_back(name);
  for (const std::string& relative : required) {
    EXPECT_TRUE(fs::is_regular_file(kPackage / relative)) << relative;
    // Being present in the package is not enough: each required file must also pass the install
    // filter, or verification would miss it after the copy.
    EXPECT_TRUE(installed(relative)) << relative << " would not be installed";
  }
  for (const char* policy : {"harness/runtime-policy.json", "harness/writeback-policy.json",
                             "harness/mvp-acceptance.json"}) {
    // Strict parsing, so these policy files may not contain comments.
    EXPECT_NO_THROW(parseJsonFile(kPackage / policy)) << policy;
  }
}

TEST_F(SamplePackageTest, ChecksumListCoversExactlyTheInstalledFiles) {
  std::set<std::string> listed;
  // getline yields no extra empty line after a final newline. A blank line inside the file fails
  // the length ASSERT, since it has fewer than 67 characters.
  std::istringstream lines(readFile(kPackage / "checksums/SHA256SUMS"));
  for (std::string line; std::getline(lines, line);) {
    // sha256sum format: 64 hex digits, two spaces, the path.
    ASSERT_GT(line.size(), 66u) << line;
    const std::string digest = line.substr(0, 64);
    // Only lowercase hex digits are accepted; an uppercase digest fails.
    EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << line;
    EXPECT_EQ(line.substr(64, 2), "  ") << line;
    const std::string path = line.substr(66);
    // insert().second is false for a path already seen, which catches duplicate entries.
    EXPECT_TRUE(listed.insert(path).second) << "listed twice: " << path;
    EXPECT_TRUE(fs::is_regular_file(kPackage / path)) << "listed but missing: " << path;
    EXPECT_TRUE(installed(path)) << "listed but never installed: " << path;
    // The list never names anything under checksums/, including itself.
    EXPECT_FALSE(path.starts_with("checksums/")) << path;
  }

  // And every digest matches, as the installer checks before it changes anything.
  std::set<std::string> matching;
  // The callback collects the paths that verification reports. Equality with `listed` means every
  // listed entry matched and nothing unlisted was reported.
  deploy::verifyPackageChecksums(kPackage, [&](const std::string& path) { matching.insert(path); });
  EXPECT_EQ(matching, listed);

  uintmax_t totalBytes = 0;
  std::set<std::string> skipped;
  for (const std::string& relative : packageFiles()) {
    // The size counts every non-hidden file, including ones the filter skips.
    totalBytes += fs::file_size(kPackage / relative);
    if (!installed(relative)) {
      skipped.insert(relative);
    } else if (!relative.starts_with("checksums/")) {
      // Together with the "never installed" check above, this makes the list equal to the
      // installed files outside checksums/.
      EXPECT_TRUE(listed.contains(relative)) << "not in SHA256SUMS: " << relative;
    }
  }
  // The leftovers a real build leaves beside the content stay in the sample,
  // so every install of it shows the filter at work.
  const std::set<std::string> leftovers = {
      "build_p0_kw_installable_package.py",
      "reports/build-report.md",
      "runtime-tools/__pycache__/README.txt",
  };
  // The skipped set must be exactly these three, so the filter drops nothing else.
  EXPECT_EQ(skipped, leftovers);
  // The limit is 1 MiB, that is 1048576 bytes, summed over every file counted above.
  EXPECT_LT(totalBytes, 1024u * 1024u) << "the sample package should stay small";
}

}  // namespace
}  // namespace vesk
