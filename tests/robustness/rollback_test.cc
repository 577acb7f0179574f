// The real installer failing after its first change, in the ways merchants'
// machines make it fail: a folder it must write into is read-only, or the
// run is stopped by a signal once the account has changed. The account must
// end exactly as it was (bytes, links, modes, extended attributes), the log,
// the alert and the result must say so, and the run's backup must neither be
// taken for a complete one nor keep what the account holds again.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "backup/backup_names.h"
#include "support/account_fixture.h"
#include "support/crash_harness.h"
#include "support/installer_process.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"
#include "test_locations.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

nlohmann::json resultIn(const fs::path& home) {
  nlohmann::json value = nlohmann::json::parse(
      testing::readFile(home / "Library/Logs/VESK-KorvoVuvo-Installer.result.json"), nullptr,
      false);
  return value.is_object() ? value : nlohmann::json::object();
}

struct Case {
  const char* name;
  std::string account;
  // Makes the run fail after its first change; returns what undoes that
  // before the account is compared (nothing when it stays part of it).
  std::function<void(const fs::path& account)> breakIt;
  bool needsFileModes;
  std::map<std::string, std::string> environment;  // besides the run's own
  std::string errorStart;                          // how the ERROR entry begins
  std::string alertStart;                          // how the alert's description begins
};

TEST(RollbackTest, AFailureAfterTheFirstChangeLeavesTheAccountAsItWas) {
  const Case cases[] = {
      {"a folder the package writes into is read-only",
       "商家 只读",
       [](const fs::path& account) {
         fs::permissions(account / "manuals", fs::perms::owner_read | fs::perms::owner_exec |
                                                  fs::perms::group_read | fs::perms::group_exec |
                                                  fs::perms::others_read | fs::perms::others_exec);
       },
       true,
       {},
       "ERROR: ",
       "安装没有完成：账号目录里有文件或文件夹不允许修改"},
      // SIGTERM from a session that ends, right after the snapshot: the
      // agents and skills have already moved into the backup.
      {"a signal once the account has changed",
       "商家 停止",
       [](const fs::path&) {},
       false,
       {{"LD_PRELOAD", VESK_CRASH_PRELOAD},
        {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
        {"VESK_HOOK_AFTER", "-non-vesk-snapshot-"},
        {"VESK_HOOK_COMMAND", "kill -TERM $PPID"}},
       "ERROR: 安装被中断：收到信号 SIGTERM",
       "安装没有完成：安装被中断：收到信号 SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsFileModes) {
      if (std::string why = testing::fileModesCannotBeObeyed(); !why.empty()) {
        std::cout << "skipped case \"" << c.name << "\": " << why << "\n";
        continue;
      }
    }
    testing::TempDir temp;
    fs::path home = temp / "home 家";
    ASSERT_NO_FATAL_FAILURE(testing::prepareAccountWithAnOlderInstall(home, "商家 准备"));
    fs::path account = testing::accountDirectory(home, c.account);
    fs::rename(testing::accountDirectory(home, "商家 准备"), account);
    testing::writeFile(account / "vesk-install-report.json", "{\"version\": \"0.9\"}\n");
    c.breakIt(account);
    const auto before = testing::treeDetails(account);

    testing::RunOptions options;
    options.obeyFileModes = c.needsFileModes;
    options.timeout = std::chrono::seconds(120);
    std::map<std::string, std::string> environment = c.environment;
    environment.insert({{"VESK_INSTALLER_HEADLESS", "1"},
                        {"VESK_INSTALLER_HOME", home.string()},
                        {"VESK_INSTALLER_ACCOUNT", c.account},
                        {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
    testing::ProcessResult result =
        testing::runProgram(testing::bundledInstaller(), home, environment, options);

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput + result.standardError, "");
    std::vector<std::string> broken;
    const auto after = testing::treeDetails(account);
    testing::addDifferences(after, before, "account", broken);
    for (const auto& [path, details] : after) {
      if (before.contains(path) && before.at(path) != details && details.ends_with("<dir>")) {
        std::cout << path << ": " << before.at(path) << " became " << details << "\n";
      }
    }
    testing::failWith(broken);
    std::vector<std::string> log = testing::logMessages(home);
    for (const std::string& line : log) {
      if (line.starts_with("Rollback not finished")) ADD_FAILURE() << line;
    }
    ASSERT_GE(log.size(), 3u);
    const std::string& error = log[log.size() - 2];
    EXPECT_TRUE(error.starts_with(c.errorStart)) << error;
    EXPECT_NE(error.find("(rolled back: the account is as it was before the run; backup "),
              std::string::npos)
        << error;
    EXPECT_TRUE(log[log.size() - 3].starts_with("Rolled back: account ")) << log[log.size() - 3];
    const std::string alert = log.back();
    const std::string prefix = "HEADLESS_ALERT: 安装失败 - ";
    ASSERT_TRUE(alert.starts_with(prefix)) << alert;
    EXPECT_TRUE(alert.substr(prefix.size()).starts_with(c.alertStart)) << alert;
    EXPECT_NE(alert.find("账号已恢复为安装前的样子"), std::string::npos) << alert;
    // The system's own English wording is for the log, not the merchant.
    if (c.needsFileModes) {
      EXPECT_EQ(alert.find("Permission denied"), std::string::npos) << alert;
    }

    nlohmann::json recorded = resultIn(home);
    EXPECT_EQ(recorded.value("outcome", ""), "failed");
    EXPECT_EQ(recorded["rolled_back"], true);
    ASSERT_TRUE(recorded["backup"].is_string());
    fs::path backup = recorded["backup"].get<std::string>();
    // The run's backup says how it ended and is never restored: the account
    // already is what it held.
    nlohmann::json record =
        nlohmann::json::parse(testing::readFile(backup / ".vesk-run-record.json"), nullptr, false);
    EXPECT_EQ(record.value("outcome", ""), "rolled_back");
    EXPECT_EQ(testing::treeContent(backup).size(), 1u) << "only its record stays";
    fs::path backupRoot = backup::backupRootFor(home);
    EXPECT_FALSE(fs::exists(backupRoot / (c.account + "-vesk-unfinished-run.json")));
    testing::ProcessResult listed =
        testing::runRestoreTool(home, {"list", "--account", c.account, "--json"});
    nlohmann::json list = nlohmann::json::parse(listed.standardOutput, nullptr, false);
    ASSERT_TRUE(list.contains("backups")) << listed.standardOutput << listed.standardError;
    bool found = false;
    for (const nlohmann::json& entry : list["backups"]) {
      if (entry.value("path", "") != backup.string()) continue;
      found = true;
      EXPECT_EQ(entry["outcome"], "rolled_back");
      EXPECT_EQ(entry["complete"], false);
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace vesk
