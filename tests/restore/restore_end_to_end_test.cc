// The restore tool end to end, with the real installer and the real
// restore tool in a temporary home: an account with the merchant's own
// agents, skills, sessions and workspace files and an older install is
// installed over, changed by the merchant, restored to its latest backup,
// and then restored again from the restore's own backup.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <nlohmann/json.hpp>

#include "support/installer_process.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using testing::writeFile;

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
  fs::path account() const { return home_ / ".korvo" / "accounts" / kAccount; }

  void put(const std::string& path, const std::string& content) {
    writeFile(account() / path, content);
  }

  testing::ProcessResult install() {
    return testing::runProgram(testing::bundledInstaller(), home_.path(),
                               {{"VESK_INSTALLER_HEADLESS", "1"},
                                {"VESK_INSTALLER_HOME", home_.path().string()},
                                {"VESK_INSTALLER_ACCOUNT", kAccount},
                                {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
  }

  testing::ProcessResult restoreTool(std::vector<std::string> arguments) {
    arguments.push_back("--home");
    arguments.push_back(home_.path().string());
    testing::RunOptions options;
    options.arguments = std::move(arguments);
    options.timeout = std::chrono::seconds(120);
    return testing::runProgram(testing::bundledRestoreTool(), home_.path(),
                               {{"HOME", home_.path().string()}}, options);
  }

  // The merchant's account before the install: their own agents, skills,
  // sessions and workspace, and what an older package left, which differs
  // from the current one in every way an install can meet.
  void prepareAccountWithAnOlderInstall() {
    put("agents/我的助手/profile.jsonc", R"({"name": "我的助手"})");
    put("agents/我的助手/.memory/notes.md", "merchant's agent memory");
    put("skills/my-skill/SKILL.md", "# merchant skill");
    put("sessions/2026-12-01.json", R"({"chat": "私有会话"})");
    put("config/account.json", R"({"plan": "merchant"})");
    put("workspaces/我的资料/客户清单.md", "# 客户清单");
    ASSERT_EQ(install().exitStatus, 0);

    const std::string workspace = "workspaces/Zarnet商家AI交付包/";
    // Files of the older package that differ from the current one.
    put("agents/vesk-delivery-manager/profile.jsonc", R"({"version": "old"})");
    put("agents/vesk-store-builder/old-notes.md", "only in the old version");
    fs::create_symlink("old-notes.md", account() / "agents/vesk-store-builder/notes-link");
    put("skills/vesk-store-audit/SKILL.md", "# old skill text");
    put("manifest.json", R"({"version": "0.9"})");
    put("install-macos.command", "#!/bin/sh\necho old\n");
    fs::permissions(account() / "install-macos.command", fs::perms(0700));
    // A manual with a mode, a time and a tag of its own.
    put("manuals/商家使用手册.md", "# old manual");
    fs::permissions(account() / "manuals/商家使用手册.md", fs::perms(0640));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 42}};
    ::utimensat(AT_FDCWD, (account() / "manuals/商家使用手册.md").c_str(), times, 0);
    ::setxattr((account() / "manuals/商家使用手册.md").c_str(), "user.vesk.tag", "红色", 6, 0);
    // Paths the older package did not have: an agent, a skill, a root file
    // and a whole workspace folder, which the install creates.
    fs::remove_all(account() / "agents/vesk-wiki-keeper");
    fs::remove_all(account() / "skills/vesk-company-credentials");
    fs::remove(account() / "validate_install.py");
    fs::remove_all(account() / (workspace + "LLM-Wiki"));
    fs::remove(account() / "vesk-install-report.json");
    // Legacy entries, which the install removes.
    put(workspace + "_legacy/old.md", "legacy");
    put(workspace + "MVP最小可运行验收单.md", "old checklist");
    // What stood where the package now puts a file or a folder: a link, a
    // folder of the merchant's, a link to the merchant's own folder.
    fs::remove(account() / "harness/runtime-policy.json");
    fs::create_symlink("mvp-acceptance.json", account() / "harness/runtime-policy.json");
    fs::remove(account() / "manuals/首跑指令卡.md");
    put("manuals/首跑指令卡.md/我的旧卡片.txt", "merchant's card");
    fs::remove_all(account() / (workspace + "商家资料收件箱"));
    fs::create_directory_symlink("../我的资料", account() / (workspace + "商家资料收件箱"));
  }

  testing::TempDir home_;
};

TEST_F(RestoreEndToEndTest, LatestPutsBackWhatTheInstallChangedAndItsOwnBackupUndoesIt) {
  prepareAccountWithAnOlderInstall();
  const Tree before = testing::treeContent(account());
  const Tree metadataBefore = fileMetadata(account());

  ASSERT_EQ(install().exitStatus, 0);
  ASSERT_TRUE(fs::exists(account() / "vesk-install-report.json"));
  // The merchant goes on working after the install.
  put("agents/我的助手/profile.jsonc", R"({"name": "我的助手", "edited": true})");
  put("workspaces/我的资料/客户清单.md", "# 客户清单\n- 新客户");
  put("workspaces/我的资料/新客户.md", "new customer");
  put("workspaces/Zarnet商家AI交付包/LLM-Wiki/我的笔记.md", "merchant note in a new folder");
  put("manuals/商家使用手册.md", "the merchant edited the installed manual");
  put("agents/vesk-delivery-manager/session-notes.md", "saved into an installed agent");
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

}  // namespace
}  // namespace vesk
