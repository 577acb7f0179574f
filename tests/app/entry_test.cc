#include "app/entry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "support/fake_values.h"
#include "support/temp_dir.h"

namespace vesk::app {
namespace {

TEST(EntryTest, ProcessValuesAreDerivedInOrder) {
  core::ProcessValues values = makeProcessValues(
      {{"VESK_INSTALLER_HEADLESS", "1"}, {"VESK_INSTALLER_HOME", "/tmp/h/../home2"}}, "/home/u",
      "/", {}, {});
  EXPECT_TRUE(values.headlessMode);
  EXPECT_EQ(values.logPath, "/tmp/home2/Library/Logs/VESK-KorvoVuvo-Installer.log");
  EXPECT_EQ(values.packageName, "VESKZarnet商家Korvo Vuvo一键安装包");
  EXPECT_EQ(values.rootInstallFiles.size(), 15u);
  EXPECT_EQ(values.whitelistInstallDirs.size(), 6u);
  ASSERT_EQ(values.legacyWorkspacePaths.size(), 19u);
  EXPECT_EQ(values.legacyWorkspacePaths.front(), "01-店铺与产品基础");
  EXPECT_EQ(values.legacyWorkspacePaths.back(), "_legacy");
}

TEST(EntryTest, TheFailureAlertNamesARecordThatAlreadyHoldsThisRun) {
  testing::TempDir home;
  testing::TempDir package;
  testing::writeFile(package / "manifest.json", "{}");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(package.path());
  core::clearLogForTesting();

  // Interactive, so the alert waits for a person, who may look at the log
  // it names (or kill the installer) before answering.
  core::ProcessValues values = testing::fakeValues(home.path());
  std::filesystem::path resultPath =
      values.logPath.parent_path() / "VESK-KorvoVuvo-Installer.result.json";
  testing::writeFile(values.logPath, "[2026-01-01T00:00:00Z] HEADLESS_ALERT: 安装完成 - 上一次\n");
  testing::writeFile(resultPath, R"({"outcome": "installed"})");
  std::string logSeen;
  std::string resultSeen;
  values.presentAlert = [&](const platform::Alert& alert) {
    EXPECT_EQ(alert.title, "安装失败");
    logSeen = testing::readFile(values.logPath);
    resultSeen = testing::readFile(resultPath);
    return platform::AlertAnswer{platform::kFirstButtonResponse, ""};
  };
  runEntry(values);
  std::filesystem::current_path(previous);

  // No accounts root: error 2, before anything changed.
  EXPECT_NE(logSeen.find("] ERROR: 未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。\n"),
            std::string::npos)
      << logSeen;
  EXPECT_EQ(logSeen.find("上一次"), std::string::npos) << logSeen;
  nlohmann::json result = nlohmann::json::parse(resultSeen, nullptr, false);
  EXPECT_EQ(result.value("outcome", ""), "failed") << resultSeen;
  EXPECT_EQ(result.value("error_code", 0), 2) << resultSeen;
}

}  // namespace
}  // namespace vesk::app
