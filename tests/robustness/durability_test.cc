// What survives a power loss. Dropping the writes a disk has not yet
// stored needs a device-mapper target or a virtual machine, which a test
// here cannot count on; so this test watches the order instead, through the
// crash preload library's trace of every call that names an entry and every
// syncfs: everything a rollback needs (the backup, its record, the mark) is
// written through to the disk before the run's first change to the account,
// and the run's last change to the account is on the disk before the mark
// that says it has not ended goes. A machine that loses its power at any
// moment then either finds the mark and a complete backup, or no mark and
// a complete install.

#include <gtest/gtest.h>

#include <sstream>

#include "backup/backup_names.h"
#include "support/account_fixture.h"
#include "support/installer_process.h"
#include "support/temp_dir.h"
#include "test_locations.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct TraceLine {
  std::string call;
  std::string path;
};

std::vector<TraceLine> readTrace(const fs::path& file) {
  std::vector<TraceLine> lines;
  std::istringstream text(testing::readFile(file));
  for (std::string line; std::getline(text, line);) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    lines.push_back({line.substr(0, space), line.substr(space + 1)});
  }
  return lines;
}

bool below(const std::string& path, const fs::path& directory) {
  return path.starts_with(directory.string() + "/");
}

// Whether a syncfs comes after index `from` and before index `to`.
bool syncedBetween(const std::vector<TraceLine>& trace, long from, long to) {
  for (long index = from + 1; index < to; ++index) {
    if (trace[index].call == "syncfs") return true;
  }
  return false;
}

TEST(DurabilityTest, TheBackupIsOnTheDiskBeforeTheFirstChangeAndTheInstallBeforeItsEnd) {
  testing::TempDir temp;
  const fs::path home = temp / "home 家";
  const std::string accountID = "商家 断电";
  ASSERT_NO_FATAL_FAILURE(testing::prepareAccountWithAnOlderInstall(home, accountID));
  const fs::path account = fs::canonical(testing::accountDirectory(home, accountID));
  const fs::path backupRoot = fs::canonical(backup::backupRootFor(home));
  const fs::path traceFile = temp / "trace.txt";
  fs::remove(traceFile);

  testing::ProcessResult result =
      testing::installHeadless(home, accountID,
                               {{"LD_PRELOAD", VESK_CRASH_PRELOAD},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
                                {"VESK_TRACE_FILE", traceFile}});
  ASSERT_EQ(result.exitStatus, 0);
  std::vector<std::string> log = testing::logMessages(home);
  ASSERT_FALSE(log.empty());
  ASSERT_TRUE(log.back().starts_with("HEADLESS_ALERT: 安装完成")) << log.back();

  const std::vector<TraceLine> trace = readTrace(traceFile);
  const std::string mark = (backupRoot / (accountID + "-vesk-unfinished-run.json")).string();
  long firstChange = -1;
  long lastBackupWrite = -1;
  for (long index = 0; index < static_cast<long>(trace.size()); ++index) {
    const TraceLine& line = trace[index];
    if (line.call == "syncfs") continue;
    if (below(line.path, account)) {
      firstChange = index;
      break;
    }
    if (below(line.path, backupRoot)) lastBackupWrite = index;
  }
  ASSERT_GE(firstChange, 0) << "the run changed nothing in the account";
  ASSERT_GE(lastBackupWrite, 0) << "the run wrote no backup";
  EXPECT_EQ(trace[lastBackupWrite].path, mark) << "the mark comes last before the first change";
  EXPECT_TRUE(syncedBetween(trace, lastBackupWrite, firstChange))
      << "no sync between the backup (" << trace[lastBackupWrite].path << ") and the first change ("
      << trace[firstChange].call << " " << trace[firstChange].path << ")";

  long markRemoved = -1;
  for (long index = static_cast<long>(trace.size()) - 1; index >= 0; --index) {
    if (trace[index].call == "remove" && trace[index].path == mark) {
      markRemoved = index;
      break;
    }
  }
  ASSERT_GT(markRemoved, firstChange) << "the mark was never removed";
  long lastChange = -1;
  for (long index = markRemoved - 1; index >= 0; --index) {
    if (trace[index].call != "syncfs" && below(trace[index].path, account)) {
      lastChange = index;
      break;
    }
  }
  ASSERT_GE(lastChange, 0);
  EXPECT_TRUE(syncedBetween(trace, lastChange, markRemoved))
      << "no sync between the last change and the end of the run";
  EXPECT_FALSE(fs::exists(mark));
}

}  // namespace
}  // namespace vesk
