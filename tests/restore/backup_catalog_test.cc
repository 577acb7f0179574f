// Which backups there are, in which order, and which one a restore uses.

#include "restore/backup_catalog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "restore/restore_error.h"
#include "support/temp_dir.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

// Fixture whose temporary root_ is the backups root that every listing and choice reads.
class BackupCatalogTest : public ::testing::Test {
 protected:
  // A backup directory holding one file, and its snapshot made at
  // `createdAt` unless that is empty.
  void backup(const std::string& name, const std::string& createdAt,
              const std::string& foreignAgent = "") {
    writeFile(root_ / name / "manifest.json", "{}");
    // Without a time, no snapshot is written, so the backup stays incomplete.
    if (createdAt.empty()) return;
    // Splits the directory name into account id and stamp, which name the snapshot file kept
    // beside the backup directories.
    std::optional<backup::BackupName> parsed = backup::parseBackupDirectoryName(name);
    writeFile(root_ / (parsed->accountID + "-non-vesk-snapshot-" + parsed->stamp + ".json"),
              R"({"created_at": ")" + createdAt + R"(", "non_vesk_agents": [")" + foreignAgent +
                  R"("]})");
  }

  std::vector<std::string> names(const std::optional<std::string>& account) {
    std::vector<std::string> listed;
    for (const BackupEntry& entry : listBackups(root_.path(), account))
      listed.push_back(entry.name);
    return listed;
  }

  std::string chosen(const BackupChoice& choice) {
    try {
      // Always account A. A refused choice comes back as text, so the table can compare errors and
      // names alike.
      return chooseBackup(listBackups(root_.path(), "A"), "A", choice).name;
    } catch (const RestoreError& error) {
      return std::string("error: ") + error.what();
    }
  }

  testing::TempDir root_;
};

TEST_F(BackupCatalogTest, NewestFirstOneAccountBothKindsOnlyRealBackupDirectories) {
  backup("A-vesk-before-zovizod-S1", "2026-12-05T10:00:00Z");
  backup("A-vesk-before-zovizod-S2", "2026-12-05T10:05:00Z", "我的助手");
  // The same second: the restore found S2 taken and became S2-2.
  backup("A-vesk-before-restore-S2-2", "2026-12-05T10:05:00Z");
  // No snapshot: its time is the directory's.
  backup("A-vesk-before-zovizod-S3", "");
  // 1893456000 seconds is 2030-01-01T00:00:00Z, later than every snapshot time, so this backup
  // lists first.
  const struct timespec times[2] = {{1893456000, 0}, {1893456000, 0}};  // 2030
  ::utimensat(AT_FDCWD, (root_ / "A-vesk-before-zovizod-S3").c_str(), times, 0);
  backup("B-vesk-before-zovizod-S1", "2026-12-05T11:00:00Z");
  // Counted among all backups below, but not among account A's.
  backup("A-vesk-before-restore-b-vesk-before-zovizod-S", "2026-12-05T12:00:00Z");
  // A plain file, a directory symlink and an orphan snapshot, all with A's prefix: none of them is
  // listed.
  writeFile(root_ / "A-vesk-before-zovizod-S9", "a file, not a backup");
  fs::create_directory_symlink(root_ / "B-vesk-before-zovizod-S1",
                               root_ / "A-vesk-before-zovizod-S8");
  writeFile(root_ / "A-non-vesk-snapshot-orphan.json", "{}");

  // Newest first: S3 by its directory time, then S2-2 ahead of S2 at the same 10:05, then S1.
  EXPECT_EQ(names("A"), (std::vector<std::string>{
                            "A-vesk-before-zovizod-S3",
                            "A-vesk-before-restore-S2-2",
                            "A-vesk-before-zovizod-S2",
                            "A-vesk-before-zovizod-S1",
                        }));
  // Six in all: A's four, B's one, and the one with the long name.
  EXPECT_EQ(names(std::nullopt).size(), 6u);
  std::vector<BackupEntry> entries = listBackups(root_.path(), "A");
  // No snapshot, so incomplete, with its time taken from the directory.
  EXPECT_FALSE(entries[0].complete());
  EXPECT_EQ(entries[0].createdAt, "2030-01-01T00:00:00Z");
  EXPECT_EQ(entries[2].foreignAgents, std::set<std::string>{"我的助手"});
  // A missing root lists nothing rather than failing.
  EXPECT_EQ(listBackups(root_ / "missing", "A").size(), 0u);
}

TEST_F(BackupCatalogTest, LatestIsTheNewestCompleteInstallBackupANameMustBeTheAccountsAndComplete) {
  backup("A-vesk-before-zovizod-S1", "2026-12-05T10:00:00Z");
  backup("A-vesk-before-zovizod-S2", "2026-12-05T10:05:00Z");
  backup("A-vesk-before-restore-S3", "2026-12-05T10:10:00Z");
  backup("A-vesk-before-zovizod-S4", "");
  backup("B-vesk-before-zovizod-S5", "2026-12-05T10:20:00Z");
  // A snapshot that is not JSON does not make its backup complete.
  backup("A-vesk-before-zovizod-S6", "2026-12-05T10:30:00Z");
  // Overwrites S6's valid snapshot with truncated JSON.
  writeFile(root_ / "A-non-vesk-snapshot-S6.json", "{\"created_at\": ");

  // {true, ""} asks for the latest. S6 and S4 are incomplete, S3 was made by a restore and S5 is
  // B's, which leaves S2. A named choice may be a restore backup, but it must be complete and one
  // of A's own names, so '../' is refused like any unknown name.
  struct Case {
    BackupChoice choice;
    std::string expected;
  } cases[] = {
      {{true, ""}, "A-vesk-before-zovizod-S2"},
      {{false, "A-vesk-before-restore-S3"}, "A-vesk-before-restore-S3"},
      {{false, "A-vesk-before-zovizod-S1"}, "A-vesk-before-zovizod-S1"},
      {{false, "A-vesk-before-zovizod-S4"},
       "error: backup A-vesk-before-zovizod-S4 is incomplete (no snapshot): the run that made it "
       "stopped before it had saved everything, so it cannot tell what the account held"},
      {{false, "B-vesk-before-zovizod-S5"},
       "error: account A has no backup named B-vesk-before-zovizod-S5 (see 'vesk-restore list')"},
      {{false, "../A-vesk-before-zovizod-S1"},
       "error: account A has no backup named ../A-vesk-before-zovizod-S1 (see 'vesk-restore "
       "list')"},
  };
  for (const Case& c : cases) EXPECT_EQ(chosen(c.choice), c.expected) << c.choice.name;

  fs::remove_all(root_ / "A-vesk-before-zovizod-S1");
  fs::remove_all(root_ / "A-vesk-before-zovizod-S2");
  // With S1 and S2 gone, A has only incomplete and restore backups left.
  EXPECT_EQ(chosen({true, ""}), "error: account A has no complete backup made by an install");
}

}  // namespace
}  // namespace vesk::restore
