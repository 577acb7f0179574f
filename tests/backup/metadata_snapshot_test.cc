/*
 * Tests the metadata snapshot. directoryNames lists the real subdirectories of a folder in sorted
 * order. writeMetadataSnapshot uses that listing on the account's agents and skills folders and
 * drops every name the manifest claims. It writes what remains, with the account id, a UTC time, a
 * fixed policy text and the target path, to a JSON file in the backup root, and returns that
 * file's path. The snapshot records names only; no account content is copied.
 */
#include "backup/metadata_snapshot.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/platform_error.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"

namespace vesk::backup {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// "é" as one code point and as "e" plus a combining acute accent.
const std::string kComposed = "caf\xC3\xA9";
const std::string kDecomposed = "cafe\xCC\x81";

// Builds the smallest manifest the snapshot reads: agents carry only target_dir and skills only
// id, so a directory counts as the package's when its name appears under those keys.
source::Manifest manifestNaming(const std::vector<std::string>& agents,
                                const std::vector<std::string>& skills) {
  source::Manifest manifest = {{"agents", nlohmann::json::array()},
                               {"skills", nlohmann::json::array()}};
  for (const std::string& agent : agents) manifest["agents"].push_back({{"target_dir", agent}});
  for (const std::string& skill : skills) manifest["skills"].push_back({{"id", skill}});
  return manifest;
}

// Parses the whole file as JSON, so a malformed snapshot fails the test with a parse exception.
nlohmann::json readJson(const fs::path& path) { return nlohmann::json::parse(readFile(path)); }

TEST(DirectoryNames, ListsDirectoriesOnlySortedByComposedForm) {
  TempDir dir;
  for (const char* name : {"alpha", "Zeta", ".hidden", "beta", "日本"}) {
    fs::create_directories(dir / "d" / name);
  }
  fs::create_directories(dir / "d" / kDecomposed);
  writeFile(dir / "d" / "notes.txt", "n");
  fs::create_directory_symlink(dir / "d" / "alpha", dir / "d" / "link-to-dir");
  // "café" sorts before "cafz" only when compared composed: decomposed, its
  // fourth code point would be "e".
  fs::create_directories(dir / "d" / "cafz");

  // Byte order puts "." and uppercase before lowercase and the multi-byte "日本" last. The file and
  // the link to a directory are left out. "cafz" comes before the decomposed café because, once
  // composed, "é" is the fourth code point and sorts above "z".
  EXPECT_EQ(directoryNames(dir / "d"), (std::vector<std::string>{".hidden", "Zeta", "alpha", "beta",
                                                                 "cafz", kDecomposed, "日本"}));
  // A missing path and a regular file both give an empty list rather than an error.
  EXPECT_TRUE(directoryNames(dir / "missing").empty());
  EXPECT_TRUE(directoryNames(dir / "d" / "notes.txt").empty());
}

TEST(WriteMetadataSnapshot, RecordsForeignAgentsAndSkillsOnly) {
  TempDir dir;
  fs::path target = dir / "accounts" / "12345";
  for (const char* name : {"Zeta", "alpha", "pkg-agent"})
    fs::create_directories(target / "agents" / name);
  writeFile(target / "agents" / "notes.txt", "not an agent");
  fs::create_directory_symlink(target / "agents" / "alpha", target / "agents" / "linked");
  fs::create_directories(target / "skills" / ".private-skill");
  fs::create_directories(target / "skills" / kDecomposed);
  fs::create_directories(target / "skills" / "own-skill");
  fs::create_directories(dir / "backups");

  fs::path written = writeMetadataSnapshot(
      target, dir / "backups", manifestNaming({"pkg-agent"}, {kComposed}), "12345", "S");

  // The file name is <account>-non-vesk-snapshot-<stamp>.json, with the stamp used exactly as
  // given.
  EXPECT_EQ(written, dir / "backups" / "12345-non-vesk-snapshot-S.json");
  nlohmann::json snapshot = readJson(written);
  // Exactly six top-level keys, so any extra field fails here.
  EXPECT_EQ(snapshot.size(), 6u);
  EXPECT_EQ(snapshot["account_id"], "12345");
  EXPECT_TRUE(std::regex_match(snapshot["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // "pkg-agent" is claimed through target_dir. The file and the link are not real directories, so
  // neither is listed.
  EXPECT_EQ(snapshot["non_vesk_agents"], nlohmann::json({"Zeta", "alpha"}));
  // This file system keeps both spellings apart: the decomposed directory is
  // not the manifest's precomposed skill (the backup and the removal never
  // reach it), so it is the merchant's.
  EXPECT_EQ(snapshot["non_vesk_skills"],
            nlohmann::json({".private-skill", kDecomposed, "own-skill"}));
  EXPECT_EQ(snapshot["policy"],
            "non-VESK content is preserved in place; this file records metadata only and does not "
            "copy private account data.");
  // The target is recorded as the path string it was given.
  EXPECT_EQ(snapshot["target"], target.string());
}

TEST(WriteMetadataSnapshot, LookAlikeTheFileSystemResolvesToTheManifestNameIsNotForeign) {
  // Bind mounts need privileges; without them the test is skipped with the reason given.
  if (std::string reason = testing::mountingUnavailable(); !reason.empty()) {
    GTEST_SKIP() << "mounting is not permitted: " << reason;
  }
  TempDir dir;
  fs::path skills = dir / "acct" / "skills";
  fs::create_directories(skills / kDecomposed);
  fs::create_directories(skills / kComposed);
  // A bind mount makes the manifest's spelling lead to the decomposed
  // directory, as a file system that folds normalisation would.
  testing::ScopedMount folded =
      testing::ScopedMount::bind(skills / kDecomposed, skills / kComposed);

  fs::path written =
      writeMetadataSnapshot(dir / "acct", dir.path(), manifestNaming({}, {kComposed}), "acct", "S");

  // The composed entry is the manifest's own name, and the decomposed one leads to the same place
  // through the mount, so neither counts as foreign.
  EXPECT_EQ(readJson(written)["non_vesk_skills"], nlohmann::json::array());
}

TEST(WriteMetadataSnapshot, KeysAreSortedAndEmptyListsAreArrays) {
  TempDir dir;
  fs::create_directories(dir / "acct");
  // The empty last component gives the target a trailing slash, which must not reach the recorded
  // path.
  fs::path written = writeMetadataSnapshot(dir / "acct" / "", dir.path(), manifestNaming({}, {}),
                                           "acct", "2026-1-2-030405");
  std::string text = readFile(written);
  std::vector<size_t> positions;
  for (const char* key : {"\"account_id\"", "\"created_at\"", "\"non_vesk_agents\"",
                          "\"non_vesk_skills\"", "\"policy\"", "\"target\""}) {
    // Finds the first place each quoted key occurs; all six must be present.
    positions.push_back(text.find(key));
    ASSERT_NE(positions.back(), std::string::npos) << key;
  }
  // nlohmann::json's default object type keeps keys ordered, so the keys appear at rising
  // positions.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << text;
  nlohmann::json snapshot = nlohmann::json::parse(text);
  EXPECT_EQ(snapshot["non_vesk_agents"], nlohmann::json::array());
  EXPECT_EQ(snapshot["non_vesk_skills"], nlohmann::json::array());
  EXPECT_EQ(snapshot["target"], (dir / "acct").string()) << "no trailing slash";
}

TEST(WriteMetadataSnapshot, NamesThatAreNotUtf8AreRecordedWithReplacementCharacters) {
  TempDir dir;
  fs::path target = dir / "acct";
  // A 0xFF byte can never occur in UTF-8, so this directory name is not valid UTF-8.
  fs::create_directories(target / "agents" /
                         "bad\xFF"
                         "name");
  fs::path written = writeMetadataSnapshot(target, dir.path(), manifestNaming({}, {}), "acct", "S");
  // The bad byte becomes the replacement character's three UTF-8 bytes and the rest of the name is
  // kept, so the snapshot is still valid JSON.
  EXPECT_EQ(readJson(written)["non_vesk_agents"], nlohmann::json({"bad\xEF\xBF\xBDname"}));
}

TEST(WriteMetadataSnapshot, AMissingBackupRootIsAnError) {
  TempDir dir;
  // A missing backup root is not created; the write fails with PlatformError.
  EXPECT_THROW(writeMetadataSnapshot(dir.path(), dir / "missing", manifestNaming({}, {}), "a", "S"),
               platform::PlatformError);
}

}  // namespace
}  // namespace vesk::backup
