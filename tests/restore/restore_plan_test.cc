// The restore's rules on small accounts and backups, planned and carried
// out in this process: what is put back, what is removed, what stays.

#include "restore/restore_plan.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "restore/restore_apply.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk::restore {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;
using Tree = std::map<std::string, std::string>;

// The inner pair is the path's first component and the components after it, as packageFile builds
// it, so an agent is {"agents", {name}}.
ChangedPath agent(const std::string& name) { return {{"agents", {name}}, PathRole::agentOrSkill}; }
ChangedPath legacy(const std::string& name) {
  // A legacy entry sits one level below the package's workspace folder, so the rest holds that
  // folder's name and then the entry's.
  return {{"workspaces", {"Zarnet商家AI交付包", name}}, PathRole::legacyEntry};
}
// A file of the package copy, by its path relative to the account.
ChangedPath packageFile(const std::string& relative) {
  // Splits the relative path into components, so "harness/policy.json" gives {"harness",
  // "policy.json"}.
  std::vector<std::string> parts;
  for (const fs::path& part : fs::path(relative)) parts.push_back(part.string());
  // With two or more components the first becomes the base and is dropped from the rest; a single
  // component such as "manifest.json" gets an empty base and stays whole in the parts, giving {"",
  // {"manifest.json"}}.
  std::string base = parts.size() > 1 ? parts.front() : "";
  if (parts.size() > 1) parts.erase(parts.begin());
  return {{base, parts}, PathRole::packageFile};
}

// Returns the id of a process that has surely ended: the child exits at once and waitpid reaps it
// before the id is returned.
pid_t deadProcess() {
  pid_t child = ::fork();
  // _exit leaves the child without running atexit handlers or flushing stdio buffers copied from
  // the parent.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The package's inbox folder; two cases replace it in the backup with a directory link.
const std::string kInbox = "workspaces/Zarnet商家AI交付包/商家资料收件箱";
// From the inbox's folder, in the account or a backup, to the test's folder
// outside both.
const std::string kOutsideFromInbox = "../../../outside 外面";

// One rule of the restore: the backup's kind, the paths it is told changed, how to fill the three
// folders, the account tree expected after planning and applying, and the paths reported as kept.
struct Case {
  const char* what;
  backup::BackupKind kind;
  std::vector<ChangedPath> changed;
  // Fills the account, the backup and a folder outside both.
  std::function<void(const fs::path& account, const fs::path& backup, const fs::path& outside)>
      setUp;
  Tree expected;  // the account afterwards
  // Plan's kept paths first, then those found while applying, since the test joins them in that
  // order.
  std::vector<std::string> kept;
};

// A function-local static builds the table once, on first use, and keeps it for the rest of the
// run.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a file the backup holds is put back over the installed one",
       backup::BackupKind::install,
       {packageFile("harness/policy.json")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         // The backup's copy differs from the installed one, so finding "before" afterwards shows
         // the file was copied back.
         writeFile(account / "harness/policy.json", "installed");
         writeFile(backup / "harness/policy.json", "before");
       },
       {{"harness", "<dir>"}, {"harness/policy.json", "before"}},
       {}},
      {"a file the backup does not hold goes, with the folders the install made for it",
       backup::BackupKind::install,
       {packageFile("harness/新/深/b.json")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         // Only the account has the folders 新 and 深, so they go with b.json while mine.json,
         // present in both, stays.
         writeFile(account / "harness/新/深/b.json", "installed");
         writeFile(account / "harness/mine.json", "the merchant's");
         writeFile(backup / "harness/mine.json", "the merchant's");
       },
       {{"harness", "<dir>"}, {"harness/mine.json", "the merchant's"}},
       {}},
      {"an owned folder the backup lacks goes once empty",
       backup::BackupKind::install,
       {packageFile("runtime-tools/scripts/run.py"), packageFile("manifest.json")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         writeFile(account / "runtime-tools/scripts/run.py", "installed");
         writeFile(account / "manifest.json", "installed");
         // An empty backup: nothing of the package stood there before, so run.py, manifest.json
         // and the emptied runtime-tools and scripts folders all go, leaving the account empty.
         fs::create_directories(backup);
       },
       {},
       {}},
      {"an owned folder the backup lacks stays while it holds the merchant's file",
       backup::BackupKind::install,
       {packageFile("runtime-tools/scripts/run.py")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         writeFile(account / "runtime-tools/scripts/run.py", "installed");
         // A file not in the changed list keeps runtime-tools, while scripts, which held only
         // run.py, goes.
         writeFile(account / "runtime-tools/我的.txt", "saved after the install");
         fs::create_directories(backup);
       },
       {{"runtime-tools", "<dir>"}, {"runtime-tools/我的.txt", "saved after the install"}},
       {}},
      {"a legacy entry an install's backup does not hold stays",
       backup::BackupKind::install,
       {legacy("_legacy")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         // The backup has the workspace folder but no _legacy, so with an install's backup the
         // entry made later is left alone.
         writeFile(account / "workspaces/Zarnet商家AI交付包/_legacy/a.md", "made later");
         writeFile(backup / "workspaces/Zarnet商家AI交付包/AGENT_START_HERE.md", "x");
       },
       {{"workspaces", "<dir>"},
        {"workspaces/Zarnet商家AI交付包", "<dir>"},
        {"workspaces/Zarnet商家AI交付包/_legacy", "<dir>"},
        {"workspaces/Zarnet商家AI交付包/_legacy/a.md", "made later"}},
       {}},
      {"a legacy entry an install's backup holds comes back whole",
       backup::BackupKind::install,
       {legacy("_legacy")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         fs::create_directories(account / "workspaces/Zarnet商家AI交付包");
         // Only the empty workspace folder is in the account; _legacy and its file are copied back
         // from the backup.
         writeFile(backup / "workspaces/Zarnet商家AI交付包/_legacy/old.md", "legacy");
       },
       {{"workspaces", "<dir>"},
        {"workspaces/Zarnet商家AI交付包", "<dir>"},
        {"workspaces/Zarnet商家AI交付包/_legacy", "<dir>"},
        {"workspaces/Zarnet商家AI交付包/_legacy/old.md", "legacy"}},
       {}},
      {"a legacy entry a restore's backup does not hold goes: that restore put it there",
       backup::BackupKind::restore,
       {legacy("_legacy")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         // With a restore's backup the same absence means removal: _legacy goes while the
         // workspace folder stays.
         writeFile(account / "workspaces/Zarnet商家AI交付包/_legacy/old.md", "legacy");
         fs::create_directories(backup / "workspaces/Zarnet商家AI交付包");
       },
       {{"workspaces", "<dir>"}, {"workspaces/Zarnet商家AI交付包", "<dir>"}},
       {}},
      {"an agent the backup's snapshot names as the merchant's own stays",
       backup::BackupKind::install,
       {agent("共享助手"), agent("vesk-new")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         // 共享助手 is in the foreignAgents list set in the test body, so it stays and is reported
         // kept; vesk-new, absent from the backup, goes.
         writeFile(account / "agents/共享助手/profile.jsonc", "the merchant's");
         writeFile(account / "agents/vesk-new/profile.jsonc", "installed");
         fs::create_directories(backup / "agents");
       },
       {{"agents", "<dir>"},
        {"agents/共享助手", "<dir>"},
        {"agents/共享助手/profile.jsonc", "the merchant's"}},
       {"agents/共享助手"}},
      {"an agent comes back whole, its links as links, and files saved into it since go",
       backup::BackupKind::install,
       {agent("vesk-a")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         writeFile(account / "agents/vesk-a/profile.jsonc", "installed");
         writeFile(account / "agents/vesk-a/saved-later.md", "session");
         writeFile(backup / "agents/vesk-a/profile.jsonc", "before");
         // A relative link in the backup; the expected tree shows it restored as a link to
         // profile.jsonc, and saved-later.md removed.
         fs::create_symlink("profile.jsonc", backup / "agents/vesk-a/link");
       },
       {{"agents", "<dir>"},
        {"agents/vesk-a", "<dir>"},
        {"agents/vesk-a/link", "-> profile.jsonc"},
        {"agents/vesk-a/profile.jsonc", "before"}},
       {}},
      {"a link the install turned into a folder comes back once that folder is empty",
       backup::BackupKind::install,
       {packageFile(kInbox + "/README.md"), packageFile(kInbox + "/说明/a.md")},
       [](const fs::path& account, const fs::path& backup, const fs::path& outside) {
         writeFile(account / kInbox / "README.md", "installed");
         writeFile(account / kInbox / "说明/a.md", "installed");
         writeFile(outside / "mine.md", "the merchant's");
         // Creating and then removing the inbox leaves its parent folders, so the link can take
         // the inbox's own path; it leads three levels up to the outside folder.
         fs::create_directories(backup / kInbox);
         fs::remove(backup / kInbox);
         fs::create_directory_symlink(kOutsideFromInbox, backup / kInbox);
       },
       {{"workspaces", "<dir>"},
        {"workspaces/Zarnet商家AI交付包", "<dir>"},
        {kInbox, "-> " + kOutsideFromInbox}},
       {}},
      {"that folder stays while it holds a file the install did not write",
       backup::BackupKind::install,
       {packageFile(kInbox + "/README.md")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         writeFile(account / kInbox / "README.md", "installed");
         // 我的.md was not written by the install, so the inbox stays a folder, keeps the file and
         // is reported kept instead of turning back into the link.
         writeFile(account / kInbox / "我的.md", "saved after the install");
         fs::create_directories(backup / kInbox);
         fs::remove(backup / kInbox);
         fs::create_directory_symlink(kOutsideFromInbox, backup / kInbox);
       },
       {{"workspaces", "<dir>"},
        {"workspaces/Zarnet商家AI交付包", "<dir>"},
        {kInbox, "<dir>"},
        {kInbox + "/我的.md", "saved after the install"}},
       {kInbox}},
      {"a folder the install replaced by a file comes back whole",
       backup::BackupKind::install,
       {packageFile("manuals/首跑指令卡.md")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         writeFile(account / "manuals/首跑指令卡.md", "installed");
         // In the backup the card's name is a folder with a file in it, so the installed file
         // gives way to that whole folder.
         writeFile(backup / "manuals/首跑指令卡.md/旧卡片.txt", "the merchant's card");
       },
       {{"manuals", "<dir>"},
        {"manuals/首跑指令卡.md", "<dir>"},
        {"manuals/首跑指令卡.md/旧卡片.txt", "the merchant's card"}},
       {}},
      {"a file where the backup has a folder is kept",
       backup::BackupKind::install,
       {packageFile("manuals/卡/a.md")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         // The account has a file where the backup has a folder; the file stays and the backup's
         // a.md is reported kept, not written.
         writeFile(account / "manuals/卡", "a file put there later");
         writeFile(backup / "manuals/卡/a.md", "before");
       },
       {{"manuals", "<dir>"}, {"manuals/卡", "a file put there later"}},
       {"manuals/卡/a.md"}},
      {"a link in the account's way is replaced by a folder, what it leads to left alone",
       backup::BackupKind::install,
       {packageFile("workspaces/sub/f.md")},
       [](const fs::path& account, const fs::path& backup, const fs::path& outside) {
         writeFile(outside / "mine.md", "the merchant's");
         fs::create_directories(account / "workspaces");
         // workspaces/sub is a link to the outside folder; afterwards it is a real folder holding
         // f.md, and the unchanged outside tree shows nothing was written through the link.
         fs::create_directory_symlink(outside, account / "workspaces/sub");
         writeFile(backup / "workspaces/sub/f.md", "before");
       },
       {{"workspaces", "<dir>"}, {"workspaces/sub", "<dir>"}, {"workspaces/sub/f.md", "before"}},
       {}},
      {"what a dead restore left beside a path the backup does not hold goes, and its folder",
       backup::BackupKind::install,
       {packageFile("harness/新/b.json")},
       [](const fs::path& account, const fs::path& backup, const fs::path&) {
         // A name beside b.json carrying a dead process's id, so it counts as left by a run that
         // no longer exists; it is cleared and then 新, left empty, goes too.
         std::string left = ".b.json.vesk-tmp-" + std::to_string(deadProcess()) + "-0-1";
         writeFile(account / "harness/新" / left / "half.md", "taken aside, not yet removed");
         writeFile(account / "harness/mine.json", "the merchant's");
         writeFile(backup / "harness/mine.json", "the merchant's");
       },
       {{"harness", "<dir>"}, {"harness/mine.json", "the merchant's"}},
       {}},
  };
  return all;
}

// Each case gets its own temporary directory with the account, the backup and the outside folder
// side by side, so no case sees another's files.
TEST(RestorePlanTest, EachRuleOnASmallAccount) {
  for (const Case& c : cases()) {
    testing::TempDir dir;
    // Names with a space and Chinese characters make sure paths survive unsplit and unchanged.
    fs::path account = dir / "account 账号";
    fs::path outside = dir / "outside 外面";
    fs::create_directories(account);
    fs::create_directories(outside);
    BackupEntry backup;
    backup.name = "backup";
    backup.path = dir / "backup";
    // The parsed fields hold the account folder's name, the case's kind and a fixed stamp; the
    // kind decides the two legacy-entry rules above.
    backup.parsed = {"account 账号", c.kind, "stamp"};
    backup.foreignAgents = {"共享助手"};
    c.setUp(account, backup.path, outside);
    // Snapshots taken after setUp: the restore must leave the outside folder and the backup
    // exactly as they were.
    const Tree outsideBefore = testing::treeContent(outside);
    const Tree backupBefore = testing::treeContent(backup.path);

    // Applying gets the same changed list the plan was made from.
    RestorePlan plan = planRestore(account, backup, c.changed);
    AppliedRestore applied = applyPlan(account, backup, plan, c.changed, nullptr);

    EXPECT_EQ(testing::treeContent(account), c.expected) << c.what;
    std::vector<std::string> kept;
    for (const KeptPath& path : plan.kept) kept.push_back(path.path);
    for (const KeptPath& path : applied.kept) kept.push_back(path.path);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(testing::treeContent(outside), outsideBefore) << c.what;
    // Putting files back copies from the backup and must never change it.
    EXPECT_EQ(testing::treeContent(backup.path), backupBefore) << c.what;
  }
}

}  // namespace
}  // namespace vesk::restore
