// The restore tool end to end, with the real installer and the real
// restore tool in a temporary home: an account with the merchant's own
// agents, skills, sessions and workspace files and an older install is
// installed over, changed by the merchant, restored to its latest backup,
// and then restored again from the restore's own backup.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <nlohmann/json.hpp>

#include "support/account_fixture.h"
#include "support/installer_process.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"
#include "test_locations.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

const std::string kAccount = "商家 恢复-1";

// What a file carries besides its bytes: mode, modification time to the
// nanosecond and the tag attribute (when the file system keeps one).
std::string metadataOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "<missing>";
  char tag[64];
  ssize_t size = ::lgetxattr(path.c_str(), "user.vesk.tag", tag, sizeof tag);
  return std::to_string(status.st_mode & 07777) + " " + std::to_string(status.st_mtim.tv_sec) +
         "." + std::to_string(status.st_mtim.tv_nsec) + " " +
         (size < 0 ? std::string() : std::string(tag, static_cast<size_t>(size)));
}

// The metadata of every regular file below `root`.
Tree fileMetadata(const fs::path& root) {
  Tree metadata;
  for (const auto& [path, content] : testing::treeContent(root)) {
    if (content != "<dir>" && !content.starts_with("-> ")) metadata[path] = metadataOf(root / path);
  }
  return metadata;
}

class RestoreEndToEndTest : public ::testing::Test {
 protected:
  fs::path home() const { return home_.path(); }
  fs::path account() const { return testing::accountDirectory(home(), kAccount); }

  testing::ProcessResult restoreTool(std::vector<std::string> arguments) {
    return testing::runRestoreTool(home(), std::move(arguments));
  }

  testing::TempDir home_;
};

TEST_F(RestoreEndToEndTest, LatestPutsBackWhatTheInstallChangedAndItsOwnBackupUndoesIt) {
  testing::prepareAccountWithAnOlderInstall(home(), kAccount);
  const Tree before = testing::treeContent(account());
  const Tree metadataBefore = fileMetadata(account());

  ASSERT_EQ(testing::installHeadless(home(), kAccount).exitStatus, 0);
  ASSERT_TRUE(fs::exists(account() / "vesk-install-report.json"));
  testing::workAfterInstall(home(), kAccount);
  const Tree afterInstall = testing::treeContent(account());

  testing::ProcessResult restored =
      restoreTool({"restore", "--account", kAccount, "--latest", "--yes"});
  EXPECT_EQ(restored.exitStatus, 0) << restored.standardError;
  EXPECT_EQ(restored.standardError, "");
  EXPECT_NE(restored.standardOutput, "");

  // Every path the install changed is as it was; the report is gone; the
  // merchant's own later changes stand.
  Tree expected = before;
  expected.erase("vesk-install-report.json");
  expected["agents/我的助手/profile.jsonc"] = R"({"name": "我的助手", "edited": true})";
  expected["workspaces/我的资料/客户清单.md"] = "# 客户清单\n- 新客户";
  expected["workspaces/我的资料/新客户.md"] = "new customer";
  expected["workspaces/Zarnet商家AI交付包/LLM-Wiki"] = "<dir>";
  expected["workspaces/Zarnet商家AI交付包/LLM-Wiki/我的笔记.md"] = "merchant note in a new folder";
  Tree now = testing::treeContent(account());
  EXPECT_EQ(now, expected);
  for (const auto& [path, content] : expected) {
    if (now[path] != content) ADD_FAILURE() << "differs: " << path;
  }
  for (const auto& [path, metadata] : metadataBefore) {
    if (!expected.contains(path) || expected[path] != before.at(path)) continue;
    EXPECT_EQ(metadataOf(account() / path), metadata) << path;
  }

  // The restore's own backup, the newest of the account, undoes it.
  testing::ProcessResult listed = restoreTool({"list", "--account", kAccount, "--json"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.standardError;
  nlohmann::json backups = nlohmann::json::parse(listed.standardOutput)["backups"];
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_EQ(backups[0]["kind"], "restore");
  EXPECT_EQ(backups[1]["kind"], "install");
  testing::ProcessResult undone = restoreTool({"restore", "--account", kAccount, "--backup",
                                               backups[0]["name"].get<std::string>(), "--yes"});
  EXPECT_EQ(undone.exitStatus, 0) << undone.standardError;
  EXPECT_EQ(testing::treeContent(account()), afterInstall);
}

TEST_F(RestoreEndToEndTest, ABackupWhoseSnapshotCannotBeReadIsKeptAndShownDamaged) {
  testing::prepareAccountWithAnOlderInstall(home(), kAccount);
  ASSERT_EQ(testing::installHeadless(home(), kAccount).exitStatus, 0);
  // What a power loss leaves of an earlier restore's backup: its snapshot
  // empty or cut short, a merchant file that exists only there.
  const fs::path backupRoot = home() / ".korvo/vesk-install-backups";
  const std::vector<std::pair<std::string, std::string>> snapshots = {
      {"2026-01-01-000000", ""}, {"2026-01-01-000001", "{\"account_id\": \"" + kAccount}};
  for (const auto& [stamp, text] : snapshots) {
    testing::writeFile(
        backupRoot / (kAccount + "-vesk-before-restore-" + stamp) / "manuals/只在这里.md",
        "the only copy");
    testing::writeFile(backupRoot / (kAccount + "-non-vesk-snapshot-" + stamp + ".json"), text);
  }

  testing::ProcessResult restored =
      restoreTool({"restore", "--account", kAccount, "--latest", "--yes"});
  EXPECT_EQ(restored.exitStatus, 0) << restored.standardError;

  testing::ProcessResult listed = restoreTool({"list", "--account", kAccount, "--json"});
  nlohmann::json backups = nlohmann::json::parse(listed.standardOutput)["backups"];
  for (const auto& [stamp, text] : snapshots) {
    const std::string name = kAccount + "-vesk-before-restore-" + stamp;
    EXPECT_EQ(testing::readFile(backupRoot / name / "manuals/只在这里.md"), "the only copy");
    bool shown = false;
    for (const nlohmann::json& backup : backups) {
      if (backup["name"] != name) continue;
      shown = true;
      EXPECT_EQ(backup["damaged"], true);
      EXPECT_EQ(backup["complete"], false);
    }
    EXPECT_TRUE(shown) << name;
  }
}

TEST_F(RestoreEndToEndTest, AFileSavedDuringTheRestoreEndsInItsSafetyBackup) {
  testing::prepareAccountWithAnOlderInstall(home(), kAccount);
  ASSERT_EQ(testing::installHeadless(home(), kAccount).exitStatus, 0);
  // The application, still running, saves into an agent's folder after the
  // safety backup was taken and before the restore replaces that folder.
  const fs::path saved = account() / "agents/vesk-delivery-manager/会话 保存.md";
  testing::ProcessResult restored = testing::runRestoreTool(
      home(), {"restore", "--account", kAccount, "--latest", "--yes", "--json"},
      {{"LD_PRELOAD", VESK_CRASH_PRELOAD},
       {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
       {"VESK_HOOK_AFTER", "-non-vesk-snapshot-"},
       {"VESK_HOOK_COMMAND", "printf saved > '" + saved.string() + "'"}});
  ASSERT_EQ(restored.exitStatus, 0) << restored.standardError;
  nlohmann::json outcome = nlohmann::json::parse(restored.standardOutput, nullptr, false);
  ASSERT_TRUE(outcome.contains("safety_backup")) << restored.standardOutput;
  const fs::path safety = outcome["safety_backup"].get<std::string>();
  EXPECT_EQ(testing::readFile(safety / "agents/vesk-delivery-manager/会话 保存.md"), "saved");
}

}  // namespace
}  // namespace vesk
