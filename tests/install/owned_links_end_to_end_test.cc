// Symbolic links inside the paths the package owns, as merchants make them:
// a workspace kept on another disk, a tool folder pointing into their own
// agent. A link below an owned top-level path is an item of the account: the
// run replaces it, and never creates, writes or removes anything through it.
// An owned top-level path that is a link into the account, into the backups,
// or round in a loop stops the run before it changes anything.

#include <gtest/gtest.h>

#include <functional>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// The path is relative to both the package and the account, because the test compares a file at
// this path on each side.
const std::string kWorkspace = "workspaces/Zarnet商家AI交付包";

class OwnedLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeSamplePackage(package_.path());
    // The package gets a scripts folder under runtime-tools, so a linked scripts folder in the
    // account has a real folder to be replaced with.
    testing::writeFile(package_ / "runtime-tools" / "scripts" / "run.sh", "#!/bin/sh\necho run\n");
    testing::writeFile(merchantAgent() / "profile.jsonc", R"({"name": "我的助手"})");
    testing::writeFile(merchantAgent() / "memory" / "客户.md", "merchant memory");
    // The installer runs from a copy in its own directory, started as a separate process by run().
    installer_ = testing::copyInstallerTo(bin_.path());
  }

  fs::path account() const { return home_ / ".korvo" / "accounts" / "商家 1"; }
  fs::path merchantAgent() const { return account() / "agents" / "我的助手"; }
  fs::path backupRoot() const { return home_ / ".korvo" / "vesk-install-backups"; }

  std::vector<std::string> run() {
    testing::ProcessResult result =
        testing::runProgram(installer_, package_.path(),
                            {{"VESK_INSTALLER_HEADLESS", "1"},
                             {"VESK_INSTALLER_HOME", home_.path().string()},
                             {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
    // The exit status is 0 even when the run stops on an error, as the top-level link cases show,
    // so the outcome is read from the log.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_.path());
  }

  void expectCompleted(const std::vector<std::string>& log) {
    ASSERT_FALSE(log.empty());
    // rfind with position 0 is a prefix test: the last log line must be the completion alert.
    EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
  }

  fs::path backupDirectory() const {
    // Each test makes a single run, so the first directory under the backup root is that run's
    // backup; an empty path comes back if there is none.
    for (const auto& entry : fs::directory_iterator(backupRoot())) {
      if (entry.is_directory()) return entry.path();
    }
    return {};
  }

  testing::TempDir home_;
  testing::TempDir package_;
  testing::TempDir bin_;
  testing::TempDir elsewhere_;
  fs::path installer_;
};

TEST_F(OwnedLinksTest, WorkspaceFolderLinkedToAnotherDiskIsReplacedNotWrittenThrough) {
  fs::path outside = elsewhere_ / "外部 磁盘" / "交付包";
  testing::writeFile(outside / "_legacy" / "old.md", "legacy notes");
  testing::writeFile(outside / "20-Skill与指令" / "指令.md", "merchant's instructions");
  testing::writeFile(outside / "AGENT_START_HERE.md", "the merchant's own version");
  testing::writeFile(outside / "我的资料.md", "merchant data");
  fs::create_directories(account() / "workspaces");
  fs::create_directory_symlink(outside, account() / kWorkspace);
  // The snapshot covers everything outside the account, so any file written, changed or removed
  // through the link shows up.
  const Tree before = testing::treeContent(elsewhere_.path());

  expectCompleted(run());

  EXPECT_EQ(testing::treeContent(elsewhere_.path()), before);
  EXPECT_FALSE(fs::is_symlink(account() / kWorkspace));
  EXPECT_EQ(testing::readFile(account() / kWorkspace / "AGENT_START_HERE.md"),
            testing::readFile(package_ / kWorkspace / "AGENT_START_HERE.md"));
  fs::path saved = backupDirectory() / kWorkspace;
  ASSERT_TRUE(fs::is_symlink(saved));
  // The backup keeps the link itself, with its absolute target unchanged, not a copy of the folder
  // it pointed to.
  EXPECT_EQ(fs::read_symlink(saved), outside);
}

TEST_F(OwnedLinksTest, ToolFolderLinkedIntoTheMerchantsAgentIsReplacedNotWrittenThrough) {
  testing::writeFile(account() / "runtime-tools" / "tool-manifest.json", "{}");
  // The relative target resolves from runtime-tools into the merchant's agent, whose snapshot must
  // stay the same.
  fs::create_directory_symlink("../agents/我的助手", account() / "runtime-tools" / "scripts");
  const Tree before = testing::treeContent(merchantAgent());

  expectCompleted(run());

  EXPECT_EQ(testing::treeContent(merchantAgent()), before);
  fs::path scripts = account() / "runtime-tools" / "scripts";
  EXPECT_FALSE(fs::is_symlink(scripts));
  EXPECT_EQ(testing::readFile(scripts / "run.sh"), "#!/bin/sh\necho run\n");
  EXPECT_TRUE(fs::is_symlink(backupDirectory() / "runtime-tools" / "scripts"));
}

TEST_F(OwnedLinksTest, TopLevelLinkIntoTheAccountOrTheBackupsStopsBeforeAnyChange) {
  struct Case {
    const char* name;
    std::string owned;
    std::function<fs::path()> target;
  };
  // Relative targets resolve from the link's own folder. So "." is the account itself, "manuals"
  // pointing at itself is a loop, and the home folder holds the account.
  const Case cases[] = {
      {"into the merchant's agent", "runtime-tools", [] { return fs::path("agents/我的助手"); }},
      {"the account itself", "workspaces", [] { return fs::path("."); }},
      {"an agent into the backups", "agents/alpha-agent", [this] { return backupRoot() / "old"; }},
      {"a folder holding the account", "harness", [this] { return home_.path(); }},
      {"a root file into the account", "manifest.json",
       [] { return fs::path("agents/我的助手/profile.jsonc"); }},
      {"a loop", "manuals", [] { return fs::path("manuals"); }},
  };
  for (const Case& c : cases) {
    // The previous case removed the whole .korvo tree, so the account and the merchant's agent are
    // written again before the next link is made.
    SetUp();
    // The backups target must exist, so that the agent case's link points into a real folder of
    // the backup root.
    fs::create_directories(backupRoot() / "old");
    fs::path link = account() / c.owned;
    fs::create_directories(link.parent_path());
    fs::create_symlink(c.target(), link);
    const Tree before = testing::treeContent(home_ / ".korvo");

    std::vector<std::string> log = run();

    // The error is the second-to-last line, and the log must have at least two lines before it is
    // indexed.
    ASSERT_GE(log.size(), 2u) << c.name;
    EXPECT_EQ(log[log.size() - 2],
              "ERROR: VESK 路径的软链接指向账号目录或备份目录（或其上级目录），或链接成环：" +
                  link.string())
        << c.name;
    // The whole .korvo tree is compared, the backup root included, so even starting a backup would
    // fail the case.
    EXPECT_EQ(testing::treeContent(home_ / ".korvo"), before) << c.name;
    fs::remove_all(home_ / ".korvo");
  }
}

TEST_F(OwnedLinksTest, ALinkWhoseTargetIsGoneIsBackedUpAsALinkAndReplaced) {
  // What a merchant leaves after deleting the folder a link pointed to.
  const char* owned[] = {"skills/skill-one", "harness", "agents/beta", "manifest.json"};
  for (const char* path : owned) {
    fs::create_directories((account() / path).parent_path());
    // The targets under elsewhere_ are never created, so every link dangles.
    fs::create_symlink(elsewhere_ / "已删除的 文件夹" / path, account() / path);
  }

  expectCompleted(run());

  for (const char* path : owned) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(fs::is_symlink(account() / path));
    fs::path saved = backupDirectory() / path;
    ASSERT_TRUE(fs::is_symlink(saved));
    EXPECT_EQ(fs::read_symlink(saved), elsewhere_ / "已删除的 文件夹" / path);
  }
  EXPECT_EQ(testing::readFile(account() / "skills/skill-one/SKILL.md"),
            testing::readFile(package_ / "skills/skill-one/SKILL.md"));
  // harness was a dangling link and is now a real folder holding the package's policy file.
  EXPECT_TRUE(fs::is_regular_file(account() / "harness/runtime-policy.json"));
}

}  // namespace
}  // namespace vesk
