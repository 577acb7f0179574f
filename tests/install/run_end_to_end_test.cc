// Runs the built installer as a merchant's administrator would: headless,
// configured by environment variables only, in a temporary home, with the
// package in the working directory. Every outcome is read from the log.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/process_info.h"
#include "support/installer_process.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using Messages = std::vector<std::string>;

// Options that start the program in a working directory removed under it.
testing::RunOptions inARemovedDirectory() {
  testing::RunOptions options;
  options.workingDirectory = testing::WorkingDirectory::removedBeforeStart;
  return options;
}

class RunEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installer_ = testing::copyInstallerTo(bin_ / "安装 器");
    writePackage(R"({"agents": [{"id": "vesk-a"}], "skills": [{"id": "vesk-s"}]})");
  }

  void writePackage(std::string_view manifest) {
    testing::writeFile(package_ / "manifest.json", manifest);
  }
  void makeAccount(const std::string& id) {
    std::filesystem::create_directories(home_ / ".korvo" / "accounts" / id);
  }
  std::filesystem::path logPath() const {
    return home_ / "Library" / "Logs" / "VESK-KorvoVuvo-Installer.log";
  }

  // Runs the installer headless (unless `headless` is false) with HOME and
  // VESK_INSTALLER_HOME both pointing at the test's home.
  Messages run(platform::Environment extra = {}, bool headless = true) {
    platform::Environment environment = {{"HOME", home_.path().string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"VESK_INSTALLER_HOME", home_.path().string()},
                                         {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}};
    if (headless) environment["VESK_INSTALLER_HEADLESS"] = "1";
    for (auto& [name, value] : extra) environment[name] = value;
    testing::ProcessResult result = testing::runProgram(installer_, package_.path(), environment);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_.path());
  }

  // The last two entries of a failed headless run: the error, then the
  // failure alert that repeats it with the log's location.
  void expectFailure(const Messages& log, const std::string& description) {
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "ERROR: " + description);
    EXPECT_EQ(log.back(), "HEADLESS_ALERT: 安装失败 - " + description + "\n\n日志位置：\n" +
                              logPath().string());
  }

  testing::TempDir home_;
  testing::TempDir package_;
  testing::TempDir bin_;
  std::filesystem::path installer_;
};

TEST_F(RunEndToEndTest, NoManifestIsError1) {
  std::filesystem::remove(package_ / "manifest.json");
  makeAccount("a");
  Messages log = run();
  EXPECT_EQ(log.size(), 2u);
  expectFailure(log, "安装器资源缺失：未找到 manifest.json。");
}

TEST_F(RunEndToEndTest, NoAccountsRootIsError2) {
  expectFailure(run(), "未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。");
}

TEST_F(RunEndToEndTest, TopLevelArrayIsError3) {
  writePackage("[]");
  makeAccount("a");
  expectFailure(run(), "manifest.json 无法解析。");
}

TEST_F(RunEndToEndTest, InvalidJsonNamesTheFileAndTheParsersReason) {
  writePackage("{");
  makeAccount("a");
  Messages log = run();
  ASSERT_EQ(log.size(), 2u);
  std::string prefix = "ERROR: parse JSON \"" + (package_ / "manifest.json").string() + "\": ";
  EXPECT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
}

TEST_F(RunEndToEndTest, MissingAccountDirectoryIsError6AfterTheConfirmation) {
  makeAccount("a");
  Messages log = run({{"VESK_INSTALLER_ACCOUNT", "  账号 7\n"}});
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("HEADLESS_ALERT: VESKZarnet商家Korvo Vuvo一键安装包 - "),
            std::string::npos);
  EXPECT_NE(log[0].find("Korvo Vuvo 账号：账号 7。"), std::string::npos);
  expectFailure(log, "账号目录不存在：" + (home_ / ".korvo/accounts/账号 7").string());
  EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups"));
}

TEST_F(RunEndToEndTest, FileWhereTheAccountShouldBeIsError6) {
  std::filesystem::create_directories(home_ / ".korvo" / "accounts");
  testing::writeFile(home_ / ".korvo/accounts/acc", "");
  Messages log = run({{"VESK_INSTALLER_ACCOUNT", "acc"}});
  expectFailure(log, "账号目录不存在：" + (home_ / ".korvo/accounts/acc").string());
}

TEST_F(RunEndToEndTest, AccountIdLeavingTheAccountsRootIsError11) {
  makeAccount("a");
  // The directory exists, but outside the accounts root: still refused.
  std::filesystem::create_directories(home_ / ".korvo" / "other");
  Messages log = run({{"VESK_INSTALLER_ACCOUNT", "../other"}});
  expectFailure(log, "账号 ID 无效：../other");
  EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups"));
}

TEST_F(RunEndToEndTest, AccountIdWithControlCharactersOrBrokenUtf8IsError11BeforeAnyAlert) {
  struct Case {
    const char* name;
    std::string id;
    std::string shown;
  };
  const Case cases[] = {
      {"a line feed forging a log entry",
       "a\n[2026-12-05T18:30:21Z] HEADLESS_ALERT: 安装完成 - 已安装",
       "\"a\\n[2026-12-05T18:30:21Z] HEADLESS_ALERT: 安装完成 - 已安装\""},
      {"escape sequence", "a\x1b[2Jb", "\"a\\u001B[2Jb\""},
      {"delete", "a\x7f", "\"a\\u007F\""},
      {"not UTF-8", "商家\xff\xfe", "\"商家\\xFF\\xFE\""},
  };
  for (const Case& c : cases) {
    makeAccount(c.id);
    Messages log = run({{"VESK_INSTALLER_ACCOUNT", c.id}});
    EXPECT_EQ(log.size(), 2u) << c.name;
    expectFailure(log, "账号 ID 无效：" + c.shown);
    EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups")) << c.name;
  }
}

TEST_F(RunEndToEndTest, UnsafeManifestDirectoryNameIsError12BeforeAnything) {
  writePackage(R"({"agents": [{"id": "ok"}], "skills": [{"id": "../../Documents"}]})");
  makeAccount("a");
  Messages log = run();
  ASSERT_EQ(log.size(), 2u);
  expectFailure(log, "manifest.json 含有无效的目录名：../../Documents");
}

TEST_F(RunEndToEndTest, HeadlessAccountDialogWithoutAccountsCancels) {
  std::filesystem::create_directories(home_ / ".korvo" / "accounts");
  Messages log = run();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0],
            "HEADLESS_ALERT: 选择 Korvo Vuvo 账号 - "
            "检测到多个 Korvo Vuvo 账号目录，请输入要安装的账号 ID：\n\n");
  EXPECT_EQ(log[1], "User cancelled account selection");
}

TEST_F(RunEndToEndTest, HeadlessAccountDialogTakesTheFirstAccount) {
  makeAccount("b-账号");
  makeAccount("a-账号");
  Messages log = run();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0],
            "HEADLESS_ALERT: 选择 Korvo Vuvo 账号 - "
            "检测到多个 Korvo Vuvo 账号目录，请输入要安装的账号 ID：\n\na-账号\nb-账号");
  EXPECT_NE(log[1].find("Korvo Vuvo 账号：a-账号。"), std::string::npos) << log[1];
}

TEST_F(RunEndToEndTest, SingleAccountIsChosenSilently) {
  makeAccount("唯一 账号");
  Messages log = run();
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("HEADLESS_ALERT: VESKZarnet商家Korvo Vuvo一键安装包 - ", 0), 0u);
  EXPECT_NE(log[0].find("Korvo Vuvo 账号：唯一 账号。"), std::string::npos);
  nlohmann::json result = nlohmann::json::parse(
      testing::readFile(home_ / "Library/Logs/VESK-KorvoVuvo-Installer.result.json"), nullptr,
      false);
  ASSERT_TRUE(result.is_object());
  EXPECT_EQ(result["account_id"], "唯一 账号");
}

TEST_F(RunEndToEndTest, InteractiveRunWithoutATerminalInstallsNothing) {
  makeAccount("a");
  // No controlling terminal: the confirmation cannot be shown, so it counts
  // as declined. VESK_INSTALLER_HOME is ignored outside headless mode; HOME
  // is the test's home anyway.
  Messages log = run({}, /*headless=*/false);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("UNSHOWN_ALERT: VESKZarnet商家Korvo Vuvo一键安装包 - ", 0), 0u);
  EXPECT_EQ(log[1], "User cancelled install");
  EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups"));

  makeAccount("b");
  log = run({}, /*headless=*/false);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("UNSHOWN_ALERT: 选择 Korvo Vuvo 账号 - ", 0), 0u);
  EXPECT_EQ(log[1], "User cancelled account selection");
}

TEST_F(RunEndToEndTest, InteractiveRunIgnoresTheHomeVariable) {
  makeAccount("a");
  testing::TempDir elsewhere;
  testing::ProcessResult result =
      testing::runProgram(installer_, package_.path(),
                          {{"HOME", home_.path().string()},
                           {"VESK_INSTALLER_HOME", elsewhere.path().string()},
                           {"VESK_INSTALLER_HEADLESS", "true"}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(std::filesystem::exists(logPath()));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "Library"));
}

TEST_F(RunEndToEndTest, BundledPackageWinsOverTheWorkingDirectory) {
  // A bundle of our own around a copy of the binary, whose package names an
  // unsafe skill: reaching error 12 proves the bundle's manifest was read,
  // not the working directory's.
  std::filesystem::path contents = bin_ / "Test Bundle.app" / "Contents";
  installer_ = testing::copyInstallerTo(contents / "MacOS");
  testing::writeFile(contents / "Resources/vesk-package/manifest.json",
                     R"({"skills": [{"id": ".."}]})");
  makeAccount("a");
  expectFailure(run(), "manifest.json 含有无效的目录名：..");
}

TEST_F(RunEndToEndTest, RemovedWorkingDirectoryDoesNotMatterWithABundledPackage) {
  makeAccount("a");
  testing::TempDir gone;
  std::filesystem::create_directories(gone / "工作 目录");
  testing::ProcessResult result =
      testing::runProgram(testing::bundledInstaller(), gone / "工作 目录",
                          {{"HOME", home_.path().string()},
                           {"VESK_INSTALLER_HEADLESS", "1"},
                           {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}},
                          inARemovedDirectory());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput + result.standardError, "");
  Messages log = testing::logMessages(home_.path());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("HEADLESS_ALERT: 安装完成 - ", 0), 0u) << log.back();
}

TEST_F(RunEndToEndTest, RelativeHomeWithoutAWorkingDirectoryIsError21) {
  testing::TempDir gone;
  std::filesystem::create_directories(gone / "工作 目录");
  // Taken from "/" it would name a directory inside `gone`.
  const std::string relative = (gone / "home").relative_path().string();
  testing::ProcessResult result = testing::runProgram(installer_, gone / "工作 目录",
                                                      {{"HOME", home_.path().string()},
                                                       {"VESK_INSTALLER_HEADLESS", "1"},
                                                       {"VESK_INSTALLER_HOME", relative},
                                                       {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}},
                                                      inARemovedDirectory());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput + result.standardError, "");
  // The home cannot be known; the log goes to the user's own home.
  Messages log = testing::logMessages(home_.path());
  ASSERT_EQ(log.size(), 2u);
  expectFailure(log, "VESK_INSTALLER_HOME 是相对路径，但无法读取当前目录：" + relative);
  EXPECT_FALSE(std::filesystem::exists(gone / "home"));
}

TEST_F(RunEndToEndTest, SecondRunReplacesTheLog) {
  Messages first = run();
  ASSERT_EQ(first.size(), 2u);
  makeAccount("a");
  writePackage("[]");
  Messages second = run();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], "ERROR: manifest.json 无法解析。");
}

}  // namespace
}  // namespace vesk
