// Runs the built installer as a merchant's administrator would: headless,
// configured by environment variables only, in a temporary home, with the
// package in the working directory. Every outcome is read from the log.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/process_info.h"
#include "platform/unicode.h"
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
    // The copied binary's name has a space and non-ASCII characters, so every run also checks that
    // the installer copes with such a path to itself.
    installer_ = testing::copyInstallerTo(bin_ / "安装 器");
    // The default package has one agent and one skill with plain ids. Tests that need a broken
    // manifest overwrite it with writePackage before calling run().
    writePackage(R"({"agents": [{"id": "vesk-a"}], "skills": [{"id": "vesk-s"}]})");
  }

  void writePackage(std::string_view manifest) {
    // This overwrites any earlier manifest, so the last call before run() decides what the
    // installer reads.
    testing::writeFile(package_ / "manifest.json", manifest);
  }
  void makeAccount(const std::string& id) {
    // create_directories also creates .korvo and accounts, so one call makes the accounts root
    // exist. Tests that never call it start with no accounts root at all.
    std::filesystem::create_directories(home_ / ".korvo" / "accounts" / id);
  }
  std::filesystem::path logPath() const {
    // This is where the log is expected under the test's home. expectFailure compares the tail of
    // the failure alert with this path, so it must match where the installer writes.
    return home_ / "Library" / "Logs" / "VESK-KorvoVuvo-Installer.log";
  }

  // Runs the installer headless (unless `headless` is false) with HOME and
  // VESK_INSTALLER_HOME both pointing at the test's home.
  Messages run(platform::Environment extra = {}, bool headless = true) {
    // PATH is cut down to system directories and opening Korvo is turned off, so a run depends
    // only on the variables set here and on the disk the test prepared.
    platform::Environment environment = {{"HOME", home_.path().string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"VESK_INSTALLER_HOME", home_.path().string()},
                                         {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}};
    if (headless) environment["VESK_INSTALLER_HEADLESS"] = "1";
    // Extra entries are applied last and replace defaults of the same name. This lets a test point
    // VESK_INSTALLER_HOME elsewhere or set an account id.
    for (auto& [name, value] : extra) environment[name] = value;
    testing::ProcessResult result = testing::runProgram(installer_, package_.path(), environment);
    // Every run, failed or not, must exit with status 0 and print nothing. Outcomes are told only
    // through the log, which is why the log's messages are what this returns.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    return testing::logMessages(home_.path());
  }

  // The last two entries of a failed headless run: the error, then the
  // failure alert that repeats it with the log's location.
  void expectFailure(const Messages& log, const std::string& description) {
    // An ASSERT failing here returns only from this helper, not from the calling test, so the
    // caller's own checks after it still run.
    ASSERT_GE(log.size(), 2u);
    // The error is the second-to-last entry. Entries before it, such as a confirmation alert, are
    // left for the caller to check.
    EXPECT_EQ(log[log.size() - 2], "ERROR: " + description);
    // The alert repeats the description, then two line feeds, the log heading and the full log
    // path. For a home /tmp/h, it ends with /tmp/h/Library/Logs/VESK-KorvoVuvo-Installer.log.
    EXPECT_EQ(log.back(), "HEADLESS_ALERT: 安装失败 - " + description + "\n\n日志位置：\n" +
                              logPath().string());
  }

  // Each test gets fresh directories. home_ receives .korvo and the log, package_ is the working
  // directory of every run(), and bin_ holds the copied installer.
  testing::TempDir home_;
  testing::TempDir package_;
  testing::TempDir bin_;
  // A test that wraps the binary in a bundle replaces this, and run() then starts that copy
  // instead.
  std::filesystem::path installer_;
};

TEST_F(RunEndToEndTest, NoManifestIsError1) {
  // This removes the manifest SetUp wrote. An account exists, so only the missing manifest can
  // make the run fail.
  std::filesystem::remove(package_ / "manifest.json");
  makeAccount("a");
  Messages log = run();
  // Exactly two entries, the error and its alert: the failure comes before any confirmation is
  // shown.
  EXPECT_EQ(log.size(), 2u);
  expectFailure(log, "安装器资源缺失：未找到 manifest.json。");
}

TEST_F(RunEndToEndTest, NoAccountsRootIsError2) {
  // No makeAccount call was made, so .korvo/accounts does not exist under the home.
  expectFailure(run(), "未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。");
}

TEST_F(RunEndToEndTest, TopLevelArrayIsError3) {
  // Valid JSON with an array at the top level gets its own message, unlike unparsable text in the
  // next test.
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
  // rfind with position 0 returns 0 only when the entry starts with the prefix. The parser's own
  // wording after the prefix is left unchecked.
  EXPECT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
}

TEST_F(RunEndToEndTest, MissingAccountDirectoryIsError6AfterTheConfirmation) {
  makeAccount("a");
  // The id has spaces around it and a trailing line feed. The confirmation below shows it trimmed,
  // with the inner space kept.
  Messages log = run({{"VESK_INSTALLER_ACCOUNT", "  账号 7\n"}});
  // Three entries: the headless confirmation, then the error and its alert.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("HEADLESS_ALERT: VESKZarnet商家Korvo Vuvo一键安装包 - "),
            std::string::npos);
  EXPECT_NE(log[0].find("Korvo Vuvo 账号：账号 7。"), std::string::npos);
  expectFailure(log, "账号目录不存在：" + (home_ / ".korvo/accounts/账号 7").string());
  // No backup directory exists, so the failure happened before anything under .korvo was changed.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups"));
}

TEST_F(RunEndToEndTest, FileWhereTheAccountShouldBeIsError6) {
  std::filesystem::create_directories(home_ / ".korvo" / "accounts");
  // A regular file with the account's name does not count as an account directory.
  testing::writeFile(home_ / ".korvo/accounts/acc", "");
  Messages log = run({{"VESK_INSTALLER_ACCOUNT", "acc"}});
  expectFailure(log, "账号目录不存在：" + (home_ / ".korvo/accounts/acc").string());
}

TEST_F(RunEndToEndTest, AccountIdLeavingTheAccountsRootIsError11) {
  makeAccount("a");
  // The directory exists, but outside the accounts root: still refused.
  std::filesystem::create_directories(home_ / ".korvo" / "other");
  // The id climbs out of accounts into a directory that really exists. It is refused for its form,
  // not for a missing target.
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
    // The directory exists, so only the id's form can cause the refusal. All cases share one home,
    // because SetUp runs once for the whole test.
    makeAccount(c.id);
    Messages log = run({{"VESK_INSTALLER_ACCOUNT", c.id}});
    // Only two entries, with no confirmation before them: the id is checked before any alert could
    // show it.
    EXPECT_EQ(log.size(), 2u) << c.name;
    expectFailure(log, "账号 ID 无效：" + c.shown);
    EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups")) << c.name;
  }
}

TEST_F(RunEndToEndTest, UnsafeManifestDirectoryNameIsError12BeforeAnything) {
  struct Case {
    const char* skill;  // as written in the manifest's JSON
    const char* shown;
  };
  const Case cases[] = {
      {"../../Documents", "../../Documents"},
      // It would reach the log raw in error 5, after the account changed.
      {"a\\n[2026-01-01T00:00:00Z] forged", "\"a\\n[2026-01-01T00:00:00Z] forged\""},
      {"  ", "\"  \""},
      {"\\u202Eab", "\"\\u202Eab\""},
  };
  makeAccount("a");
  for (const Case& c : cases) {
    // Only the skill changes. The agent id ok stays valid, so the skill's name is the one refused.
    writePackage(std::string(R"({"agents": [{"id": "ok"}], "skills": [{"id": ")") + c.skill +
                 R"("}]})");
    Messages log = run();
    // An ASSERT here leaves the whole test at the first failing case.
    ASSERT_EQ(log.size(), 2u) << c.skill;
    expectFailure(log, std::string("manifest.json 含有无效的目录名：") + c.shown);
    EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups")) << c.skill;
  }
}

TEST_F(RunEndToEndTest, AccountIdHoldingAPlaceholderIsError11BeforeAnyChange) {
  // Rendered into the profiles, it would leave them reading as unrendered.
  for (const char* id : {"__KORVO_ACCOUNT_ID__", "x__KORVO_AGENT_DIR__"}) {
    // The directory exists, so the refusal comes only from the placeholder in the id.
    makeAccount(id);
    Messages log = run({{"VESK_INSTALLER_ACCOUNT", id}});
    ASSERT_EQ(log.size(), 2u) << id;
    expectFailure(log, std::string("账号 ID 无效：") + id);
    EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups")) << id;
  }
}

TEST_F(RunEndToEndTest, HomeThatProfilesCannotHoldIsError23BeforeAnyChange) {
  struct Case {
    std::string name;   // of the home, below the test's directory
    std::string shown;  // the same part of the home as the messages show it
  };
  // One home name contains an invalid byte, shown escaped and quoted. The other contains a
  // placeholder, shown bare.
  const Case cases[] = {
      {"家\xff", "家\\xFF"},
      {"h__KORVO_AGENT_DIR__", "h__KORVO_AGENT_DIR__"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path home = home_ / c.name;
    // Each case gets its own home below the test's home, so the cases don't share a log.
    std::filesystem::create_directories(home / ".korvo" / "accounts" / "a");
    // run() returns messages from the test's home, which this run does not write to. The case's
    // own log is read on the next line.
    run({{"VESK_INSTALLER_HOME", home.string()}});
    Messages log = testing::logMessages(home);
    // A name that is shown differently from its bytes on disk is quoted. For example, the first
    // case ends in 家\xFF inside quotes, while the placeholder case appears unquoted.
    const bool quoted = c.shown != c.name;
    auto shown = [&](const std::string& below) {
      // The quotes wrap the whole path from the test's home onward, not just the part that
      // changed.
      std::string text = home_.path().string() + "/" + c.shown + below;
      return quoted ? "\"" + text + "\"" : text;
    };
    const std::string description = "主目录路径无法写入 Agent profile：" + shown("");
    ASSERT_EQ(log.size(), 2u) << c.shown;
    EXPECT_EQ(log[0], "ERROR: " + description);
    EXPECT_EQ(log[1], "HEADLESS_ALERT: 安装失败 - " + description + "\n\n日志位置：\n" +
                          shown("/Library/Logs/VESK-KorvoVuvo-Installer.log"));
    EXPECT_FALSE(std::filesystem::exists(home / ".korvo" / "vesk-install-backups")) << c.shown;
  }
}

TEST_F(RunEndToEndTest, NamesOnDiskReachTheLogOnlyInTheirVisibleForm) {
  // A folder name that would forge an entry of the log through the account
  // dialog a headless run records, and an escape sequence.
  const std::string forging = "0\n[2026-01-01T00:00:00Z] VESK whitelist backup: ";
  // Names are listed in sorted order, as HeadlessAccountDialogTakesTheFirstAccount also expects.
  // This one starts with 0, so it comes before the one starting with a and is taken.
  makeAccount(forging);
  // The text is split into two literals so that \x07 is not read together with the b after it as
  // one longer hex escape.
  makeAccount(
      "a\x1b]0;pwned\x07"
      "b");
  Messages log = run();
  ASSERT_EQ(log.size(), 3u);
  // Each listed name is quoted and escaped on a line of its own, so no name can start a log entry
  // or reach a terminal raw.
  EXPECT_EQ(log[0],
            "HEADLESS_ALERT: 选择 Korvo Vuvo 账号 - "
            "检测到多个 Korvo Vuvo 账号目录，请输入要安装的账号 ID：\n\n"
            "\"0\\n[2026-01-01T00:00:00Z] VESK whitelist backup: \"\n"
            "\"a\\u001B]0;pwned\\u0007b\"");
  // The first is taken (trimmed, as a typed id is), and refused.
  expectFailure(log, "账号 ID 无效：\"0\\n[2026-01-01T00:00:00Z] VESK whitelist backup:\"");
  // This reads the raw file rather than the parsed messages, so no escape byte may be written
  // anywhere in the log.
  EXPECT_EQ(testing::readFile(logPath()).find('\x1b'), std::string::npos);
}

TEST_F(RunEndToEndTest, AHomeHoldingALineFeedForgesNoLogEntry) {
  // The home's own name holds a line feed followed by text shaped like a log entry.
  const std::filesystem::path home = home_ / "h\n[2026-01-01T00:00:00Z] Non-VESK snapshot: x";
  std::filesystem::create_directories(home / ".korvo" / "accounts" / "a");
  // The account does not exist, so the run fails after the confirmation with the home's path
  // inside the error.
  run({{"VESK_INSTALLER_HOME", home.string()}, {"VESK_INSTALLER_ACCOUNT", "missing"}});
  Messages log = testing::logMessages(home);
  const std::string shownHome =
      home_.path().string() + "/h\\n[2026-01-01T00:00:00Z] Non-VESK snapshot: x";
  const std::string description = "账号目录不存在：\"" + shownHome + "/.korvo/accounts/missing\"";
  // Three entries: the confirmation, the error and its alert. None of them starts at the text
  // after the line feed.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "ERROR: " + description);
  EXPECT_EQ(log[2], "HEADLESS_ALERT: 安装失败 - " + description + "\n\n日志位置：\n\"" + shownHome +
                        "/Library/Logs/VESK-KorvoVuvo-Installer.log\"");
}

TEST_F(RunEndToEndTest, ManifestThatIsNotUtf8LeavesALogThatIs) {
  // The skill id ends with an invalid byte after valid UTF-8 text, so parsing the manifest fails.
  writePackage("{\"skills\": [{\"id\": \"技能\xff\"}]}");
  makeAccount("a");
  Messages log = run();
  ASSERT_EQ(log.size(), 2u);
  // The parser's reason follows in quotes, with the invalid byte shown escaped as \xFF.
  const std::string prefix =
      "ERROR: parse JSON \"" + (package_ / "manifest.json").string() + "\": \"";
  EXPECT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
  EXPECT_NE(log[0].find("\\xFF"), std::string::npos) << log[0];
  // The whole log file is checked, so no invalid byte may have reached it anywhere.
  EXPECT_TRUE(platform::isValidUtf8(testing::readFile(logPath())));
}

TEST_F(RunEndToEndTest, NoManifestAndAWorkingDirectoryThatCannotBeReadIsError1) {
  makeAccount("a");
  testing::TempDir gone;
  std::filesystem::create_directories(gone / "工作 目录");
  // These are the same variables as run() but without PATH, started in a directory removed
  // beforehand, so there is no working directory to find a package in.
  testing::ProcessResult result =
      testing::runProgram(installer_, gone / "工作 目录",
                          {{"HOME", home_.path().string()},
                           {"VESK_INSTALLER_HEADLESS", "1"},
                           {"VESK_INSTALLER_HOME", home_.path().string()},
                           {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}},
                          inARemovedDirectory());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput + result.standardError, "");
  Messages log = testing::logMessages(home_.path());
  ASSERT_EQ(log.size(), 2u);
  // The result is the same error as a manifest that is simply absent.
  expectFailure(log, "安装器资源缺失：未找到 manifest.json。");
}

TEST_F(RunEndToEndTest, NoAccountYetIsError2WithoutADialog) {
  // The accounts root exists but is empty. This gives the same error as having no root, and no
  // dialog comes first.
  std::filesystem::create_directories(home_ / ".korvo" / "accounts");
  Messages log = run();
  ASSERT_EQ(log.size(), 2u);
  expectFailure(log, "未找到 Korvo Vuvo 账号目录。请先安装并登录 Korvo Vuvo。");
}

TEST_F(RunEndToEndTest, HeadlessAccountDialogTakesTheFirstAccount) {
  // The accounts are created out of order. The dialog lists them sorted, and a headless run takes
  // the first one listed.
  makeAccount("b-账号");
  makeAccount("a-账号");
  Messages log = run();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0],
            "HEADLESS_ALERT: 选择 Korvo Vuvo 账号 - "
            "检测到多个 Korvo Vuvo 账号目录，请输入要安装的账号 ID：\n\na-账号\nb-账号");
  // The confirmation after the dialog names the account that was taken.
  EXPECT_NE(log[1].find("Korvo Vuvo 账号：a-账号。"), std::string::npos) << log[1];
}

TEST_F(RunEndToEndTest, SingleAccountIsChosenSilently) {
  makeAccount("唯一 账号");
  Messages log = run();
  ASSERT_GE(log.size(), 1u);
  // The log starts with the confirmation, since there is no account dialog when only one account
  // exists.
  EXPECT_EQ(log[0].rfind("HEADLESS_ALERT: VESKZarnet商家Korvo Vuvo一键安装包 - ", 0), 0u);
  EXPECT_NE(log[0].find("Korvo Vuvo 账号：唯一 账号。"), std::string::npos);
  // Parsing with a null callback and exceptions turned off yields a discarded value instead of
  // throwing, so a broken file fails the is_object check below.
  nlohmann::json result = nlohmann::json::parse(
      testing::readFile(home_ / "Library/Logs/VESK-KorvoVuvo-Installer.result.json"), nullptr,
      false);
  ASSERT_TRUE(result.is_object());
  // The result file records the account id exactly as on disk, space included.
  EXPECT_EQ(result["account_id"], "唯一 账号");
}

TEST_F(RunEndToEndTest, InteractiveRunWithoutATerminalInstallsNothing) {
  makeAccount("a");
  // No controlling terminal: the confirmation cannot be shown, so it counts
  // as declined. VESK_INSTALLER_HOME is ignored outside headless mode; HOME
  // is the test's home anyway.
  Messages log = run({}, /*headless=*/false);
  ASSERT_EQ(log.size(), 2u);
  // A confirmation that could not be shown is still logged, under its own prefix.
  EXPECT_EQ(log[0].rfind("UNSHOWN_ALERT: VESKZarnet商家Korvo Vuvo一键安装包 - ", 0), 0u);
  EXPECT_EQ(log[1], "User cancelled install");
  // Counting it as declined leaves no backup directory behind.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".korvo" / "vesk-install-backups"));

  // With a second account, the run stops one step earlier, at the account choice.
  makeAccount("b");
  log = run({}, /*headless=*/false);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("UNSHOWN_ALERT: 选择 Korvo Vuvo 账号 - ", 0), 0u);
  EXPECT_EQ(log[1], "User cancelled account selection");
}

TEST_F(RunEndToEndTest, InteractiveRunIgnoresTheHomeVariable) {
  makeAccount("a");
  testing::TempDir elsewhere;
  // The headless variable is true rather than 1, and the test expects an interactive run. The log
  // must go under HOME and nothing under the other directory.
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
  // The copy sits in Contents/MacOS of a .app, so the manifest written under
  // Contents/Resources/vesk-package is the bundled package.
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
  // bundledInstaller() is started here without VESK_INSTALLER_HOME, so the log goes under HOME.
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
  // The last entry is the completion alert, so the removed working directory did not stop the
  // install.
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
  // The relative home was not created as a directory.
  EXPECT_FALSE(std::filesystem::exists(gone / "home"));

  // The value is shown, not obeyed: a line feed in it starts no entry.
  std::filesystem::create_directories(gone / "工作 目录");
  result = testing::runProgram(installer_, gone / "工作 目录",
                               {{"HOME", home_.path().string()},
                                {"VESK_INSTALLER_HEADLESS", "1"},
                                {"VESK_INSTALLER_HOME", "h\n[2026-01-01T00:00:00Z] x\x1b[2J"},
                                {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}},
                               inARemovedDirectory());
  // The second run replaced the log, so only its two entries are read.
  log = testing::logMessages(home_.path());
  ASSERT_EQ(log.size(), 2u);
  expectFailure(log,
                "VESK_INSTALLER_HOME 是相对路径，但无法读取当前目录："
                "\"h\\n[2026-01-01T00:00:00Z] x\\u001B[2J\"");
}

TEST_F(RunEndToEndTest, SecondRunReplacesTheLog) {
  // No account exists yet, so the first run fails with error 2.
  Messages first = run();
  ASSERT_EQ(first.size(), 2u);
  makeAccount("a");
  writePackage("[]");
  // The log holds only this run's entries. The manifest error is first and the earlier failure is
  // gone.
  Messages second = run();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], "ERROR: manifest.json 无法解析。");
}

}  // namespace
}  // namespace vesk
