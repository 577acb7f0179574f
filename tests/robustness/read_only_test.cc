// The real installer against an account on a read-only bind mount (root
// ignores file modes, so only a read-only mount really refuses it). The run
// must stop at the first change it tries, name it in the log, and leave the
// account exactly as it was, put back as a failure after the first change
// always is.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/scoped_mount.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

TEST(ReadOnlyAccountTest, RunStopsAtTheFirstChangeAndChangesNothing) {
  if (std::string why = testing::mountingUnavailable(); !why.empty()) {
    GTEST_SKIP() << "a read-only account needs a bind mount, and mounting is not permitted: "
                 << why;
  }
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> populate;
    // The first change the run tries, below the account.
    std::string operation;
    std::string relativePath;
  };
  const Case cases[] = {
      {"earlier install with foreign content",
       [](const fs::path& target) {
         testing::writeSampleInstall(target);
         testing::writeFile(target / "agents/自己的 agent/profile.jsonc", "{\"mine\": true}\n");
         testing::writeFile(target / "sessions/会话 1.json", "{}\n");
         fs::create_symlink("../sessions", target / "agents/链接");
       },
       "move", "agents/alpha-agent"},
      {"fresh account", [](const fs::path&) {}, "create directory", "agents"},
  };
  for (const Case& c : cases) {
    testing::TempDir temp;
    fs::path home = temp / "home 家";
    fs::path target = home / ".korvo/accounts/商家 shop";
    fs::path package = temp / "package root";
    fs::create_directories(target);
    c.populate(target);
    testing::writeSamplePackage(package);
    fs::path installer = testing::copyInstallerTo(temp / "bin");
    std::map<std::string, std::string> before = testing::treeContent(target);

    testing::ProcessResult result;
    {
      testing::ScopedMount readOnly = testing::ScopedMount::readOnlyBind(target);
      result = testing::runProgram(installer, package,
                                   {{"VESK_INSTALLER_HEADLESS", "1"},
                                    {"VESK_INSTALLER_HOME", home.string()},
                                    {"HOME", home.string()},
                                    {"VESK_INSTALLER_ACCOUNT", "商家 shop"},
                                    {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
      EXPECT_EQ(testing::treeContent(target), before) << c.name;
    }

    EXPECT_EQ(result.exitStatus, 0) << c.name;
    EXPECT_EQ(result.standardOutput + result.standardError, "") << c.name;
    std::string description =
        c.operation + " \"" + (target / c.relativePath).string() + "\": Read-only file system";
    std::vector<std::string> log = testing::logMessages(home);
    ASSERT_GE(log.size(), 4u) << c.name;
    // The refusal came after the first change was tried: the run put the
    // account back, said so, and told the merchant in plain words.
    EXPECT_TRUE(log[log.size() - 2].starts_with(
        "ERROR: " + description + " (rolled back: the account is as it was before the run"))
        << log[log.size() - 2];
    EXPECT_TRUE(log.back().starts_with(
        "HEADLESS_ALERT: 安装失败 - 安装没有完成：账号目录里有文件或文件夹不允许修改"))
        << log.back();
    EXPECT_EQ(log.back().find("Read-only file system"), std::string::npos) << log.back();
    // The backup of what the account held was made before the refusal.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("VESK whitelist backup: ");
    })) << c.name;
    EXPECT_EQ(testing::treeContent(target), before) << c.name;
  }
}

}  // namespace
}  // namespace vesk
