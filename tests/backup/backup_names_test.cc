// Backup directory names, made and read back.

#include "backup/backup_names.h"

#include <gtest/gtest.h>

namespace vesk::backup {
namespace {

// Parsing picks the last marker: "-vesk-before-zovizod-" gives install, and
// "-vesk-before-restore-" gives restore. An account id may therefore contain a marker, as the
// third case shows. An empty account or an empty stamp makes the name invalid.
TEST(BackupNames, ANameSplitsBackIntoAccountKindAndStamp) {
  struct Case {
    std::string name;
    std::optional<BackupName> expected;
  } cases[] = {
      {"12345-vesk-before-zovizod-12-05-26-183021",
       BackupName{"12345", BackupKind::install, "12-05-26-183021"}},
      {"商家 1-vesk-before-restore-12-05-26-183021-2",
       BackupName{"商家 1", BackupKind::restore, "12-05-26-183021-2"}},
      // An account id may hold a marker; a stamp never does.
      {"a-vesk-before-restore-b-vesk-before-zovizod-S",
       BackupName{"a-vesk-before-restore-b", BackupKind::install, "S"}},
      {"-vesk-before-zovizod-S", std::nullopt},
      {"A-vesk-before-zovizod-", std::nullopt},
      {"A-non-vesk-snapshot-S.json", std::nullopt},
      {"notes", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<BackupName> parsed = parseBackupDirectoryName(c.name);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->accountID, c.expected->accountID) << c.name;
    EXPECT_EQ(parsed->kind, c.expected->kind) << c.name;
    EXPECT_EQ(parsed->stamp, c.expected->stamp) << c.name;
    // Building a name from the parsed parts gives back the exact input, so every name that parses
    // round-trips.
    EXPECT_EQ(backupDirectoryName(parsed->accountID, parsed->stamp, parsed->kind), c.name);
  }
}

}  // namespace
}  // namespace vesk::backup
