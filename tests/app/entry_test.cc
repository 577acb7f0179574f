/*
 * Tests the installer's entry point in-process. makeProcessValues builds the run's values from an
 * environment map and a home; each other test takes fake values, replaces the alert and
 * target-application hooks, makes the package the working directory and calls runEntry. It then
 * checks the log, the result JSON beside the log, and what was shown. Alert callbacks read the log
 * and result files at the moment the alert appears, so the tests pin what the record already holds
 * while a person is looking. Each test that changes the current directory puts it back after
 * runEntry.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/file_lock.h"
#include "support/fake_values.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"

namespace vesk::app {
namespace {

TEST(EntryTest, ProcessValuesAreDerivedInOrder) {
  core::ProcessValues values = makeProcessValues(
      {{"VESK_INSTALLER_HEADLESS", "1"}, {"VESK_INSTALLER_HOME", "/tmp/h/../home2"}}, "/home/u",
      "/", {}, {});
  EXPECT_TRUE(values.headlessMode);
  // The ".." in the home override is resolved lexically, so "/tmp/h/../home2" becomes
  // "/tmp/home2". The log goes under that override, not under the "/home/u" home argument.
  EXPECT_EQ(values.logPath, "/tmp/home2/Library/Logs/VESK-KorvoVuvo-Installer.log");
  EXPECT_EQ(values.packageName, "VESKZarnet商家Korvo Vuvo一键安装包");
  // These counts pin the lengths of fixed lists, so editing any of them means updating these
  // numbers.
  EXPECT_EQ(values.rootInstallFiles.size(), 15u);
  EXPECT_EQ(values.whitelistInstallDirs.size(), 6u);
  ASSERT_EQ(values.legacyWorkspacePaths.size(), 19u);
  EXPECT_EQ(values.legacyWorkspacePaths.front(), "01-店铺与产品基础");
  EXPECT_EQ(values.legacyWorkspacePaths.back(), "_legacy");
}

TEST(EntryTest, TheFailureAlertNamesARecordThatAlreadyHoldsThisRun) {
  testing::TempDir home;
  testing::TempDir package;
  // The package holds only an empty manifest, and the home has no accounts directory, so the run
  // fails early, before any install step.
  testing::writeFile(package / "manifest.json", "{}");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(package.path());
  // Resets the in-process log state, so lines from an earlier test in this binary cannot show up
  // in this one.
  core::clearLogForTesting();

  // Interactive, so the alert waits for a person, who may look at the log
  // it names (or kill the installer) before answering.
  core::ProcessValues values = testing::fakeValues(home.path());
  std::filesystem::path resultPath =
      values.logPath.parent_path() / "VESK-KorvoVuvo-Installer.result.json";
  // Both files are seeded with a previous successful run, so the test can show that this run's
  // record has already replaced them when the alert appears.
  testing::writeFile(values.logPath, "[2026-01-01T00:00:00Z] HEADLESS_ALERT: 安装完成 - 上一次\n");
  testing::writeFile(resultPath, R"({"outcome": "installed"})");
  std::string logSeen;
  std::string resultSeen;
  // Captures by reference, so the files are read while the alert is up, not after runEntry
  // returns.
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
  // The previous run's line is gone, which means this run starts the log anew instead of appending
  // to it.
  EXPECT_EQ(logSeen.find("上一次"), std::string::npos) << logSeen;
  // Parsed with exceptions turned off, so a result file that is not JSON fails the expectations
  // below instead of aborting the test.
  nlohmann::json result = nlohmann::json::parse(resultSeen, nullptr, false);
  EXPECT_EQ(result.value("outcome", ""), "failed") << resultSeen;
  EXPECT_EQ(result.value("error_code", 0), 2) << resultSeen;
}

// Runs the entry in-process with the package at `package` as the working
// directory's package.
void runEntryWithPackage(const core::ProcessValues& values, const std::filesystem::path& package) {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(package);
  runEntry(values);
  std::filesystem::current_path(previous);
}

// Same fixed name, next to the log, as the result path built in the failure-alert test.
std::filesystem::path resultPathOf(const core::ProcessValues& values) {
  return values.logPath.parent_path() / "VESK-KorvoVuvo-Installer.result.json";
}

TEST(EntryTest, TheSummaryIsShownOnlyOnceTheRecordSaysInstalled) {
  testing::TempDir home;
  testing::TempDir package;
  testing::writeSamplePackage(package.path());
  std::filesystem::create_directories(home / ".korvo/accounts/商家 1");
  core::clearLogForTesting();
  // Skips opening Korvo Vuvo after the install, so no launch is tried in this test.
  core::ProcessValues values = testing::fakeValues(home.path(), {{"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
  std::string logSeen;
  std::string resultSeen;
  values.presentAlert = [&](const platform::Alert& alert) {
    // Only the summary alert takes a snapshot of the files; every other alert is simply answered
    // with the first button.
    if (alert.title == "安装完成") {
      logSeen = testing::readFile(values.logPath);
      resultSeen = testing::readFile(resultPathOf(values));
    }
    return platform::AlertAnswer{platform::kFirstButtonResponse, ""};
  };
  runEntryWithPackage(values, package.path());
  nlohmann::json result = nlohmann::json::parse(resultSeen, nullptr, false);
  EXPECT_EQ(result.value("outcome", ""), "installed") << resultSeen;
  EXPECT_EQ(logSeen.find("Run not finished"), std::string::npos) << logSeen;
  EXPECT_NE(logSeen.find("] VESK whitelist backup: "), std::string::npos) << logSeen;
}

TEST(EntryTest, KorvoVuvoThatWouldNotCloseIsToldAndRecorded) {
  testing::TempDir home;
  testing::TempDir package;
  testing::writeSamplePackage(package.path());
  std::filesystem::create_directories(home / ".korvo/accounts/商家 1");
  core::clearLogForTesting();
  core::ProcessValues values = testing::fakeValues(home.path(), {{"DISPLAY", ":0"}});
  int quitRequests = 0;
  int launches = 0;
  // Every check reports pid 42 as still running, so the app never closes after the quit request.
  values.targetApplication.runningInstances = [] { return std::vector<int>{42}; };
  values.targetApplication.requestQuit = [&](int) { ++quitRequests; };
  // A no-op sleep makes any waiting between checks cost no time.
  values.targetApplication.sleep = [](std::chrono::milliseconds) {};
  values.targetApplication.launch = [&] { ++launches; };
  std::string summary;
  values.presentAlert = [&](const platform::Alert& alert) {
    if (alert.title == "安装完成") summary = alert.message;
    return platform::AlertAnswer{platform::kFirstButtonResponse, ""};
  };
  runEntryWithPackage(values, package.path());
  EXPECT_EQ(quitRequests, 1);
  // No relaunch is expected because the app never closed; the result below records reopened as
  // false.
  EXPECT_EQ(launches, 0);
  EXPECT_NE(summary.find("Korvo Vuvo 没有按要求退出"), std::string::npos) << summary;
  nlohmann::json result =
      nlohmann::json::parse(testing::readFile(resultPathOf(values)), nullptr, false);
  // The whole target_application object is compared, so a field that is added or dropped also
  // fails here.
  EXPECT_EQ(result["target_application"],
            nlohmann::json({{"was_running", true},
                            {"asked_to_quit", true},
                            {"quit", false},
                            {"reopened", false}}))
      << result.dump();
  EXPECT_NE(testing::readFile(values.logPath).find("] Korvo Vuvo did not quit when asked"),
            std::string::npos);
}

TEST(EntryTest, ASecondInstallerOfTheSameHomeShowsANoticeAndLeavesTheRecordAlone) {
  // Runs once headless ("1") and once interactive ("0"); only the interactive pass shows a notice
  // to the scripted person.
  for (const char* headless : {"0", "1"}) {
    SCOPED_TRACE(headless);
    testing::TempDir home;
    testing::TempDir package;
    testing::writeSamplePackage(package.path());
    std::filesystem::create_directories(home / ".korvo/accounts/商家 1");
    std::filesystem::create_directories(home / ".korvo/accounts/商家 2");
    core::clearLogForTesting();
    testing::ScriptedPerson person;
    core::ProcessValues values =
        testing::fakeValues(home.path(), {{"VESK_INSTALLER_HEADLESS", headless}}, &person);
    testing::writeFile(values.logPath, "[2026-01-01T00:00:00Z] the first run\n");
    testing::writeFile(resultPathOf(values), R"({"outcome": "running"})");
    // The first installer, still waiting for its person.
    std::optional<platform::ExclusiveLock> first = platform::tryLockDirectory(home.path());
    ASSERT_TRUE(first);

    runEntryWithPackage(values, package.path());

    // An exact match proves the second run appended nothing to the first run's log and did not
    // rewrite its result.
    EXPECT_EQ(testing::readFile(values.logPath), "[2026-01-01T00:00:00Z] the first run\n");
    EXPECT_EQ(testing::readFile(resultPathOf(values)), R"({"outcome": "running"})");
    EXPECT_FALSE(std::filesystem::exists(home / ".korvo/vesk-install-backups"));
    if (std::string(headless) == "0") {
      ASSERT_EQ(person.shown.size(), 1u);
      EXPECT_EQ(person.shown[0].message, "安装器已在运行，请在已打开的安装器中继续。");
      EXPECT_EQ(person.shown[0].buttons, std::vector<std::string>{"好"});
    }
  }
}

TEST(EntryTest, AHomeThatDoesNotExistIsRefusedWithNothingCreated) {
  testing::TempDir temp;
  testing::TempDir package;
  testing::writeSamplePackage(package.path());
  // The missing home's name holds a space and non-ASCII text, so the path must reach the alert
  // message unchanged.
  std::filesystem::path home = temp / "无此 用户";
  for (const char* headless : {"0", "1"}) {
    core::clearLogForTesting();
    testing::ScriptedPerson person;
    core::ProcessValues values =
        testing::fakeValues(home, {{"VESK_INSTALLER_HEADLESS", headless}}, &person);
    runEntryWithPackage(values, package.path());
    // Neither mode may create the home, even to hold the log.
    EXPECT_FALSE(std::filesystem::exists(home)) << headless;
    if (std::string(headless) == "0") {
      ASSERT_EQ(person.shown.size(), 1u);
      EXPECT_EQ(person.shown[0].title, "安装失败");
      EXPECT_EQ(person.shown[0].message, "主目录不存在：" + home.string());
    }
  }
}

}  // namespace
}  // namespace vesk::app
