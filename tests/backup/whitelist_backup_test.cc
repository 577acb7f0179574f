/*
 * Tests the whitelist backup. backupVeskWhitelist creates a fresh backup directory named by
 * account and stamp, and records each path the package owns with a file count: manifest agents and
 * skills, then the owned directories, then the root install files. It copies the owned content
 * into the backup and writes the metadata snapshot beside it. Agent folders that are real
 * directories are not copied; they stay in place until moveIntoBackup moves the manifest's agents
 * and skills out of the account, so the backup must run before the move. unusedStamp and
 * stampForNewBackup choose a stamp no earlier backup or snapshot uses, and backupSize predicts
 * what the copy reports through its progress callback.
 */
#include "backup/whitelist_backup.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/entry.h"
#include "backup/backup_names.h"
#include "core/process_values.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace vesk::backup {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The account directory is always passed in explicitly, so the home only has to be a path with
// nothing under it.
core::ProcessValues processValues() {
  return app::makeProcessValues({}, "/nonexistent-home", "/", nullptr, {});
}

// Agents are named by target_dir and skills by id, the keys the backup reads to find package-owned
// folders.
source::Manifest manifestNaming(const std::vector<std::string>& agents,
                                const std::vector<std::string>& skills) {
  source::Manifest manifest = {{"agents", nlohmann::json::array()},
                               {"skills", nlohmann::json::array()}};
  for (const std::string& agent : agents) manifest["agents"].push_back({{"target_dir", agent}});
  for (const std::string& skill : skills) manifest["skills"].push_back({{"id", skill}});
  return manifest;
}

// Turns the records into (path, fileCount) pairs so a whole result can be compared in one
// expectation.
std::vector<std::pair<std::string, std::int64_t>> records(const BackupResult& result) {
  std::vector<std::pair<std::string, std::int64_t>> plain;
  for (const BackupRecord& record : result.backedUp)
    plain.emplace_back(record.path, record.fileCount);
  return plain;
}

// dir is declared first because members are initialised in declaration order, and target and
// backupRoot are built from it.
struct Account {
  TempDir dir;
  fs::path target = dir / "accounts" / "12345";
  fs::path backupRoot = dir / "backups";
  // Only the backup root is created; tests that need an existing, empty account create the target
  // themselves.
  Account() { fs::create_directories(backupRoot); }
};

TEST(BackupVeskWhitelist, CopiesPackageOwnedPathsInListOrder) {
  Account account;
  const fs::path& target = account.target;
  writeFile(target / "agents" / "second" / "profile.jsonc", "2");
  writeFile(target / "agents" / "first" / "profile.jsonc", "1");
  writeFile(target / "agents" / "first" / "memory" / "m.md", "m");
  writeFile(target / "agents" / "foreign" / "secret.md", "private");
  writeFile(target / "skills" / "s1" / "SKILL.md", "s");
  writeFile(target / "skills" / "theirs" / "SKILL.md", "t");
  for (const char* name : {"a.sh", "b.sh", "c.sh", ".hidden"}) {
    writeFile(target / "runtime-tools" / name, name);
  }
  writeFile(target / "workspaces" / "their-notes.md", "kept whole");
  writeFile(target / "manifest.json", "{}");
  writeFile(target / "validate_install.py", "print()");
  writeFile(target / "sessions" / "s.json", "not owned");

  // "absent" names no directory, and "s1" is listed twice.
  source::Manifest manifest = manifestNaming({"first", "second", "absent"}, {"s1", "s1"});
  BackupResult result =
      backupVeskWhitelist(processValues(), target, account.backupRoot, manifest, "12345", "S");
  // The move comes after the backup, so the records and counts describe the account as it was
  // before anything left it.
  moveIntoBackup(processValues(), target, result.backupURL, manifest);

  // Backup directories are named <account>-vesk-before-zovizod-<stamp>.
  const fs::path backupDir = account.backupRoot / "12345-vesk-before-zovizod-S";
  EXPECT_EQ(result.backupURL, backupDir);
  EXPECT_EQ(result.snapshotURL, account.backupRoot / "12345-non-vesk-snapshot-S.json");
  EXPECT_TRUE(fs::is_regular_file(result.snapshotURL));
  using Records = std::vector<std::pair<std::string, std::int64_t>>;
  // Records follow the call order, with the duplicate skill kept and no record for "absent".
  // agents/first holds profile.jsonc and memory/m.md, giving 2. runtime-tools holds four files but
  // records 3: the dot-named file is left out of the count, though it is still copied.
  EXPECT_EQ(records(result), (Records{{"agents/first", 2},
                                      {"agents/second", 1},
                                      {"skills/s1", 1},
                                      {"skills/s1", 1},
                                      {"runtime-tools", 3},
                                      {"workspaces", 1},
                                      {"manifest.json", 1},
                                      {"validate_install.py", 1}}));
  EXPECT_EQ(readFile(backupDir / "agents" / "first" / "memory" / "m.md"), "m");
  // The dot-named tool file is copied even though its record does not count it.
  EXPECT_EQ(readFile(backupDir / "runtime-tools" / ".hidden"), ".hidden");
  // workspaces is copied whole, the merchant's own notes included.
  EXPECT_EQ(readFile(backupDir / "workspaces" / "their-notes.md"), "kept whole");
  EXPECT_EQ(readFile(backupDir / "manifest.json"), "{}");
  // Foreign agents, unlisted skills, unowned folders and manifest names with no directory never
  // reach the backup.
  EXPECT_FALSE(fs::exists(backupDir / "agents" / "foreign"));
  EXPECT_FALSE(fs::exists(backupDir / "skills" / "theirs"));
  EXPECT_FALSE(fs::exists(backupDir / "sessions"));
  EXPECT_FALSE(fs::exists(backupDir / "agents" / "absent"));
}

TEST(BackupVeskWhitelist, WalksOwnedDirectoriesAndRootFilesInSortedOrder) {
  Account account;
  core::ProcessValues values = processValues();
  // One file in every owned directory and every root file, so every owned path exists and gets a
  // record.
  for (const std::string& name : values.whitelistInstallDirs) {
    writeFile(account.target / name / "f", "f");
  }
  for (const std::string& name : values.rootInstallFiles) writeFile(account.target / name, "r");

  BackupResult result = backupVeskWhitelist(values, account.target, account.backupRoot,
                                            manifestNaming({}, {}), "12345", "S");

  std::vector<std::string> paths;
  for (const BackupRecord& record : result.backedUp) paths.push_back(record.path);
  // The owned directories come in sorted order, before any root file.
  std::vector<std::string> expected = {"bindings", "checksums",     "harness",
                                       "manuals",  "runtime-tools", "workspaces"};
  std::vector<std::string> rootFiles(values.rootInstallFiles.begin(),
                                     values.rootInstallFiles.end());
  expected.insert(expected.end(), rootFiles.begin(), rootFiles.end());
  EXPECT_EQ(paths, expected);
  // With six directories ahead of them, the root files start at index 6.
  EXPECT_EQ(paths[6], "00-先打开我-安装与启动说明.md");
  EXPECT_EQ(paths.back(), "validate_install.py");
}

TEST(BackupVeskWhitelist, AFreshAccountGetsAnEmptyBackupAndASnapshot) {
  Account account;
  fs::create_directories(account.target);
  // The manifest names an agent and a skill that do not exist, so there are no records, yet the
  // backup directory is made and the snapshot written.
  BackupResult result = backupVeskWhitelist(processValues(), account.target, account.backupRoot,
                                            manifestNaming({"a"}, {"s"}), "12345", "S");
  EXPECT_TRUE(result.backedUp.empty());
  EXPECT_TRUE(fs::is_directory(result.backupURL));
  EXPECT_TRUE(fs::is_empty(result.backupURL));
  EXPECT_TRUE(fs::is_regular_file(result.snapshotURL));
}

TEST(BackupVeskWhitelist, AnOwnedPathThatIsALinkIsBackedUpAsWhatItPointsTo) {
  // The merchant keeps the workspace on another disk; the install will write
  // through the link, so the bytes it replaces must be in the backup.
  Account account;
  fs::path elsewhere = account.dir / "外部 磁盘" / "workspaces";
  writeFile(elsewhere / "Zarnet商家AI交付包" / "_legacy" / "old.md", "legacy notes");
  writeFile(elsewhere / "我的资料.md", "merchant data");
  fs::create_directories(account.target);
  fs::create_directory_symlink(elsewhere, account.target / "workspaces");
  // Links further down stay links.
  fs::create_symlink("我的资料.md", elsewhere / "link.md");

  BackupResult result = backupVeskWhitelist(processValues(), account.target, account.backupRoot,
                                            manifestNaming({}, {}), "12345", "S");
  fs::path saved = result.backupURL / "workspaces";
  // The top-level link is replaced in the backup by a real directory holding what it pointed to.
  EXPECT_FALSE(fs::is_symlink(saved));
  EXPECT_EQ(readFile(saved / "Zarnet商家AI交付包" / "_legacy" / "old.md"), "legacy notes");
  EXPECT_EQ(readFile(saved / "我的资料.md"), "merchant data");
  // A link deeper inside is copied as a link.
  EXPECT_TRUE(fs::is_symlink(saved / "link.md"));
  // The count is 2, for the two regular files; link.md, being a link, is not counted.
  EXPECT_EQ(records(result),
            (std::vector<std::pair<std::string, std::int64_t>>{{"workspaces", 2}}));
}

TEST(MoveIntoBackup, AgentsAndSkillsLeaveTheAccountWholeLinksOnlyAsLinks) {
  Account account;
  const fs::path& target = account.target;
  writeFile(target / "agents" / "mine" / "memory" / ".hidden", "hidden");
  writeFile(target / "agents" / "mine" / "profile.jsonc", "profile");
  writeFile(target / "agents" / "theirs" / "profile.jsonc", "foreign");
  writeFile(account.dir / "elsewhere" / "SKILL.md", "kept elsewhere");
  fs::create_directories(target / "skills");
  fs::create_directory_symlink(account.dir / "elsewhere", target / "skills" / "linked");
  fs::create_symlink(account.dir / "missing", target / "skills" / "dangling");
  // "mine" is listed twice; one skill is a link to a directory and the other a dangling link.
  source::Manifest manifest = manifestNaming({"mine", "mine"}, {"linked", "dangling"});

  BackupResult result =
      backupVeskWhitelist(processValues(), target, account.backupRoot, manifest, "12345", "S");
  // Counted while everything is still in place; nothing has left yet.
  EXPECT_EQ(
      records(result),
      (std::vector<std::pair<std::string, std::int64_t>>{
          {"agents/mine", 1}, {"agents/mine", 1}, {"skills/linked", 1}, {"skills/dangling", 1}}));
  EXPECT_EQ(readFile(target / "agents" / "mine" / "profile.jsonc"), "profile");

  // Only after the records are taken does the move empty the account of the manifest's entries.
  moveIntoBackup(processValues(), target, result.backupURL, manifest);

  // The whole agent folder leaves the account, and the hidden file inside it arrives in the
  // backup.
  EXPECT_FALSE(fs::exists(target / "agents" / "mine"));
  EXPECT_EQ(readFile(result.backupURL / "agents" / "mine" / "memory" / ".hidden"), "hidden");
  EXPECT_EQ(readFile(target / "agents" / "theirs" / "profile.jsonc"), "foreign");
  // The linked skill's content was copied; the link went, its target stays.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "skills" / "linked")));
  EXPECT_EQ(readFile(result.backupURL / "skills" / "linked" / "SKILL.md"), "kept elsewhere");
  EXPECT_EQ(readFile(account.dir / "elsewhere" / "SKILL.md"), "kept elsewhere");
  // A dangling link would stand in the package's way: it goes into the
  // backup as the link it is.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "skills" / "dangling")));
  // read_symlink gives back the stored target, unchanged.
  EXPECT_EQ(fs::read_symlink(result.backupURL / "skills" / "dangling"), account.dir / "missing");
}

TEST(UnusedStamp, NeverReusesAnEarlierBackupOrSnapshotName) {
  // A trailing "/" marks an existing directory, a trailing "@" a dangling link, and anything else
  // a plain file.
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    const char* expected;
  } cases[] = {
      {"nothing there", {}, "S"},
      {"backup directory taken", {"A-vesk-before-zovizod-S/"}, "S-2"},
      {"only the snapshot taken", {"A-non-vesk-snapshot-S.json"}, "S-2"},
      {"first two taken",
       {"A-vesk-before-zovizod-S/", "A-vesk-before-zovizod-S-2/", "A-non-vesk-snapshot-S-2.json"},
       "S-3"},
      {"a gap is not filled backwards", {"A-vesk-before-zovizod-S-2/"}, "S"},
      {"another account's backup", {"B-vesk-before-zovizod-S/"}, "S"},
      {"a dangling link counts", {"A-non-vesk-snapshot-S.json@"}, "S-2"},
      {"a restore's backup directory taken", {"A-vesk-before-restore-S/"}, "S-2"},
  };
  // Each case gets its own empty backup root.
  for (const Case& c : cases) {
    TempDir root;
    for (std::string name : c.existing) {
      if (name.ends_with("/")) {
        fs::create_directories(root / name);
      } else if (name.ends_with("@")) {
        name.pop_back();
        fs::create_symlink(root / "nowhere", root / name);
      } else {
        writeFile(root / name, "{}");
      }
    }
    // Stamp "S" is taken when account A has a backup directory, a snapshot or a restore directory
    // under it, whatever its kind. In "first two taken", S and S-2 are both used, so the result is
    // S-3. The search starts at S, so a free S wins even when S-2 is taken.
    EXPECT_EQ(unusedStamp(root.path(), "A", "S"), c.expected) << c.name;
  }
}

// Two runs in the same second: the first run's copy of the original content
// must survive the second run, which sees the already-installed state.
TEST(UnusedStamp, ASecondBackupInTheSameSecondKeepsTheFirst) {
  Account account;
  writeFile(account.target / "agents" / "a" / "profile.jsonc", "original");
  source::Manifest manifest = manifestNaming({"a"}, {});
  core::ProcessValues values = processValues();
  // Nothing exists yet, so the first run takes plain "S".
  std::string first = unusedStamp(account.backupRoot, "12345", "S");
  BackupResult once =
      backupVeskWhitelist(values, account.target, account.backupRoot, manifest, "12345", first);
  moveIntoBackup(values, account.target, once.backupURL, manifest);

  // Stands in for what an install would have written after the first run.
  writeFile(account.target / "agents" / "a" / "profile.jsonc", "installed");
  std::string second = unusedStamp(account.backupRoot, "12345", "S");
  BackupResult again =
      backupVeskWhitelist(values, account.target, account.backupRoot, manifest, "12345", second);
  moveIntoBackup(values, account.target, again.backupURL, manifest);

  // S's directory from the first run exists, so the second run takes S-2.
  EXPECT_EQ(second, "S-2");
  EXPECT_EQ(again.snapshotURL, account.backupRoot / "12345-non-vesk-snapshot-S-2.json");
  // The first backup still holds the original bytes, not the installed ones.
  EXPECT_EQ(readFile(account.backupRoot / "12345-vesk-before-zovizod-S" / "agents" / "a" /
                     "profile.jsonc"),
            "original");
  EXPECT_EQ(readFile(again.backupURL / "agents" / "a" / "profile.jsonc"), "installed");
}

TEST(UnusedStamp, ANewBackupTakesTheLocalTimesStampUnusedInARootMadePrivate) {
  TempDir dir;
  const fs::path root = dir / "backups";
  fs::create_directories(root);
  // Starts group- and world-readable, so the check below can see the root made owner-only.
  fs::permissions(root, fs::perms(0755));
  // Earlier backups took the stamps of the next few seconds.
  const auto now = std::chrono::system_clock::now();
  // Taking the plain stamps of three seconds in a row means the chosen second is taken even if the
  // clock moves on during the test, so the result must be that second's "-2".
  for (int second = 0; second < 3; ++second) {
    std::string taken = stampFrom(platform::localizedDateTime(now + std::chrono::seconds(second)));
    fs::create_directories(root / backupDirectoryName("12345", taken));
  }

  std::string stamp = stampForNewBackup(root, "12345");
  EXPECT_TRUE(stamp.ends_with("-2")) << stamp;
  EXPECT_FALSE(fs::exists(root / backupDirectoryName("12345", stamp))) << stamp;
  // The root ends up owner-only: read, write and execute for the owner and nothing for others
  // (0700).
  EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(BackupSize, IsWhatTheBackupReportsCopying) {
  // The display measures the backup before it starts; a measure that
  // differs from what the copy reports leaves the bar short or past its end.
  Account account;
  const fs::path& target = account.target;
  writeFile(target / "agents" / "moved" / "profile.jsonc", "moved whole, not copied");
  fs::path elsewhere = account.dir / "外部 磁盘";
  writeFile(elsewhere / "agent" / "profile.jsonc", "copied as what the link points to");
  fs::create_directories(target / "agents");
  fs::create_directory_symlink(elsewhere / "agent", target / "agents" / "linked");
  writeFile(target / "runtime-tools" / ".hidden", "h");
  writeFile(target / "runtime-tools" / "a.sh", "#!/bin/sh\n");
  fs::create_symlink("a.sh", target / "runtime-tools" / "link.sh");
  writeFile(target / "manifest.json", "{}");
  writeFile(target / "sessions" / "s.json", "not owned");
  source::Manifest manifest = manifestNaming({"moved", "linked"}, {});

  // Measured before copying, while everything is still in place.
  platform::ItemSize measured = backupSize(processValues(), target, manifest);
  platform::ItemSize copied;
  backupVeskWhitelist(processValues(), target, account.backupRoot, manifest, "12345", "S",
                      [&](std::int64_t files, std::uint64_t bytes) {
                        copied.files += files;
                        copied.bytes += bytes;
                      });

  // Four files: the linked agent's profile, .hidden, a.sh and manifest.json. The real agent folder
  // is moved, not copied; link.sh is a link, and sessions is not owned.
  EXPECT_EQ(measured.files, 4);
  // Bytes: the linked profile's text, plus 1 for "h", 10 for "#!/bin/sh\n" and 2 for "{}".
  EXPECT_EQ(measured.bytes, std::string("copied as what the link points to").size() + 1 + 10 + 2);
  EXPECT_EQ(copied.files, measured.files);
  EXPECT_EQ(copied.bytes, measured.bytes);
}

}  // namespace
}  // namespace vesk::backup
