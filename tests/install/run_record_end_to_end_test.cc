// What a run leaves on record for the merchant and for fleet tools: the log
// and the machine-readable result beside it, on every path a headless run
// can take, and no change at all when that record cannot be written.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "platform/sha256.h"
#include "support/installer_process.h"
#include "support/sample_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"
#include "test_locations.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::writeFile;

// Each test writes the sample package and a sample install into the account directory, then run()
// starts the copied installer headless against them. Tests read the log and the result file beside
// it.
class RunRecordEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeSamplePackage(package_);
    installer_ = testing::copyInstallerTo(temp_ / "bin");
    // The account directory already holds an installed tree, so runs change an existing install.
    testing::writeSampleInstall(target());
  }

  fs::path target() const { return home_ / ".korvo/accounts/商家 shop"; }
  fs::path logs() const { return home_ / "Library/Logs"; }
  fs::path resultPath() const { return logs() / "VESK-KorvoVuvo-Installer.result.json"; }

  std::vector<std::string> run(std::map<std::string, std::string> environment = {
                                   {"VESK_INSTALLER_ACCOUNT", "商家 shop"}}) {
    // map::insert keeps existing keys, so a caller cannot override these four variables by passing
    // them. The caller's other entries stay.
    environment.insert({{"VESK_INSTALLER_HEADLESS", "1"},
                        {"VESK_INSTALLER_HOME", home_.string()},
                        {"HOME", home_.string()},
                        {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}});
    testing::ProcessResult result = testing::runProgram(installer_, package_, environment);
    // Every run exits 0 and prints nothing, whatever its outcome.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_);
  }

  testing::TempDir temp_;
  // Members initialize in declaration order, so temp_ exists before these paths are built from it.
  // The directories themselves are not created here.
  fs::path package_ = temp_ / "package root";
  fs::path home_ = temp_ / "home 家";
  fs::path installer_;
};

bool isUtcTime(const json& value) {
  // regex_match requires the whole string to match: seconds precision, a T separator and a
  // trailing Z, with no fraction and no offset.
  static const std::regex format(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  return value.is_string() && std::regex_match(value.get<std::string>(), format);
}

TEST_F(RunRecordEndToEndTest, EveryWayARunEndsIsRecordedInTheResultFile) {
  const std::string manifestWithVersion =
      testing::sampleManifestText().replace(1, 0, "\n  \"version\": \"2.1.0\",");
  struct Case {
    const char* name;
    // Given the package root and the account directory.
    std::function<void(const fs::path&, const fs::path&)> prepare;
    std::map<std::string, std::string> environment;
    json expected;  // the keys that do not vary from run to run
  };
  // Each case prepares the package and account, runs, and compares only the keys it lists. Times,
  // the log path and outcome-specific values are checked after it.
  const Case cases[] = {
      {"installed",
       [&](const fs::path& package, const fs::path&) {
         // This manifest's version should appear as package_version, and its digest as
         // manifest_sha256.
         writeFile(package / "manifest.json", manifestWithVersion);
       },
       {{"VESK_INSTALLER_ACCOUNT", "商家 shop"}},
       {{"outcome", "installed"},
        {"account_id", "商家 shop"},
        {"changes_started", true},
        {"package_version", "2.1.0"},
        {"error_code", nullptr},
        {"error_message", nullptr}}},
      {"failed: no account yet",
       [](const fs::path&, const fs::path& target) { fs::remove_all(target); },
       {},
       {{"outcome", "failed"},
        {"account_id", nullptr},
        {"changes_started", false},
        {"report", nullptr},
        {"error_code", 2},
        {"error_message", "未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。"}}},
      {"failed before any change, by the installer",
       [](const fs::path& package, const fs::path&) { fs::remove(package / "manifest.json"); },
       {{"VESK_INSTALLER_ACCOUNT", "商家 shop"}},
       {{"outcome", "failed"},
        {"account_id", nullptr},
        {"changes_started", false},
        {"manifest_sha256", nullptr},
        {"report", nullptr},
        {"error_code", 1},
        {"error_message", "安装器资源缺失：未找到 manifest.json。"}}},
      {"failed before any change, by the system",
       [](const fs::path& package, const fs::path&) { writeFile(package / "manifest.json", "{"); },
       {{"VESK_INSTALLER_ACCOUNT", "商家 shop"}},
       {{"outcome", "failed"}, {"changes_started", false}, {"error_code", nullptr}}},
      {"failed before any change: the package lacks an agent's core",
       [](const fs::path& package, const fs::path&) {
         // Removing one agent's core file fails the run after the account is chosen but before any
         // change.
         fs::remove(package / "agents/beta/agent-core/AGENTS.md");
       },
       {{"VESK_INSTALLER_ACCOUNT", "商家 shop"}},
       {{"outcome", "failed"},
        {"account_id", "商家 shop"},
        {"changes_started", false},
        {"backup", nullptr},
        {"rolled_back", nullptr},
        {"report", nullptr},
        {"error_code", 8},
        {"error_message", "Agent 缺少 agent-core，无法生成 project：beta"}}},
      // Stopped by SIGTERM right after the snapshot, once the agents and
      // skills have moved into the backup.
      {"failed after the account changed, and put back",
       [](const fs::path&, const fs::path&) {},
       {{"VESK_INSTALLER_ACCOUNT", "商家 shop"},
        {"LD_PRELOAD", VESK_CRASH_PRELOAD},
        {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
        {"VESK_HOOK_AFTER", "-non-vesk-snapshot-"},
        {"VESK_HOOK_COMMAND", "kill -TERM $PPID"}},
       {{"outcome", "failed"},
        {"account_id", "商家 shop"},
        {"changes_started", true},
        {"rolled_back", true},
        {"report", nullptr},
        {"error_code", 20},
        {"error_message", "安装被中断：收到信号 SIGTERM"}}},
  };
  // Every case starts from a freshly written package and an existing account directory, because
  // earlier cases remove or change them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(package_);
    testing::writeSamplePackage(package_);
    fs::create_directories(target());
    // prepare runs after the reset, so it alters only this case's package or account.
    c.prepare(package_, target());
    std::vector<std::string> log = run(c.environment);
    // Parsing without exceptions turns an unreadable file into a discarded value, which fails the
    // object check.
    json result = json::parse(testing::readFile(resultPath()), nullptr, false);
    ASSERT_TRUE(result.is_object()) << testing::readFile(resultPath());
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(result[key], value) << key;
    EXPECT_EQ(result["log"], (logs() / "VESK-KorvoVuvo-Installer.log").string());
    EXPECT_TRUE(isUtcTime(result["started_at"])) << result["started_at"];
    EXPECT_TRUE(isUtcTime(result["ended_at"])) << result["ended_at"];
    // Both are strings, so this compares texts. For this fixed-width format, that ordering matches
    // time order.
    EXPECT_LE(result["started_at"], result["ended_at"]);
    if (result["outcome"] == "installed") {
      // An installed run records the report file in the account directory and the digest of the
      // exact manifest text.
      EXPECT_EQ(result["report"], (target() / "vesk-install-report.json").string());
      EXPECT_EQ(result["manifest_sha256"], platform::sha256Hex(manifestWithVersion));
    }
    if (result["outcome"] == "failed") {
      ASSERT_GE(log.size(), 2u);
      // A run put back adds that, and its backup, to the ERROR entry.
      const std::string entry = "ERROR: " + result.value("error_message", "");
      // A rolled-back run appends a note to the error entry, naming the backup recorded in the
      // result file.
      if (result["rolled_back"] == true) {
        EXPECT_EQ(log[log.size() - 2],
                  entry + " (rolled back: the account is as it was before the run; backup " +
                      result.value("backup", "") + ")");
      } else {
        EXPECT_EQ(log[log.size() - 2], entry);
      }
    }
    // Pretty-printed with sorted keys, like the install report.
    EXPECT_EQ(testing::readFile(resultPath()), result.dump(2) + "\n");
  }
}

TEST_F(RunRecordEndToEndTest, ARunThatCannotWriteItsRecordChangesNothing) {
  // An administrator's tool running as a user whose log folder is not
  // writable: a run that went ahead would leave no trace of what it did.
  writeFile(logs(), "a file where the log folder should be");
  // This snapshots the account's files, to compare with them after the run.
  std::map<std::string, std::string> before = testing::treeContent(target());
  run();
  EXPECT_EQ(testing::treeContent(target()), before);
  // Not even a backup was started.
  for (const auto& entry : fs::directory_iterator(home_ / ".korvo/vesk-install-backups")) {
    EXPECT_FALSE(entry.is_directory()) << entry.path();
  }
}

}  // namespace
}  // namespace vesk
