// Runs the built installer as a merchant does from a terminal window: on a
// pseudo-terminal that is its controlling terminal, with no display, typing
// answers as they are asked and reading what the installer shows.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "support/installer_process.h"
#include "support/pseudo_terminal.h"
#include "support/run_pause.h"
#include "support/temp_dir.h"
#include "support/tree_content.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFieldPrompt = "请输入编号或账号 ID";
constexpr const char* kButtonsPrompt = "请选择 [1-2]：";
constexpr const char* kEnterPrompt = "按回车键继续";
constexpr const char* kSummaryHeading = "\n==== 安装完成 ====\n";

class TerminalRunEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"a-shop", "b-shop"})
      std::filesystem::create_directories(accounts() / id);
  }

  std::filesystem::path accounts() const { return home_ / ".korvo" / "accounts"; }

  testing::RunningProgram start(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> environment = {
        {"HOME", home_.path().string()},
        {"PATH", "/usr/bin:/bin"},
        {"XDG_DATA_DIRS", (home_ / "no-applications").string()},
        {"VESK_INSTALLER_NO_OPEN_KORVO", "1"}};
    environment.merge(extra);
    return testing::startProgram(testing::bundledInstaller(), home_.path(), environment,
                                 testing::Terminal::pseudo);
  }

  // Waits for `prompt` to show after the previous answer, then types `typed`.
  bool answer(testing::RunningProgram& installer, std::string_view prompt, std::string_view typed) {
    if (!installer.waitForScreen(prompt, shownBefore_, 30s)) {
      ADD_FAILURE() << "no \"" << prompt << "\" on the terminal:\n" << installer.screen();
      return false;
    }
    shownBefore_ = installer.screen().size();
    installer.type(typed);
    return true;
  }

  // Waits for the installer to end; it must end normally, silent on stdout
  // and stderr, with what it showed ending in a line feed.
  void expectSilentEnd(testing::RunningProgram& installer) {
    std::optional<testing::ProcessResult> result = installer.waitFor(60s);
    ASSERT_TRUE(result) << "the installer did not end; the terminal shows:\n" << installer.screen();
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_EQ(result->standardOutput, "");
    EXPECT_EQ(result->standardError, "");
    ASSERT_FALSE(installer.screen().empty());
    EXPECT_EQ(installer.screen().back(), '\n') << installer.screen();
  }

  testing::TempDir home_;
  size_t shownBefore_ = 0;
};

TEST_F(TerminalRunEndToEndTest, TheAccountIsChosenByNumberOrIdAndConfirmedByName) {
  struct Case {
    const char* typed;
    const char* account;
    bool exists;
  };
  const Case cases[] = {
      {"2\n", "b-shop", true},
      {"b-shop\n", "b-shop", true},
      {"\n", "a-shop", true},
      // An id that is not listed is still asked about, then fails the check.
      {"zz\n", "zz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    for (const char* id : {"a-shop", "b-shop"}) {
      std::filesystem::remove_all(accounts() / id);
      std::filesystem::create_directories(accounts() / id);
    }
    shownBefore_ = 0;
    testing::RunningProgram installer = start();
    if (!answer(installer, kFieldPrompt, c.typed)) continue;
    if (!answer(installer, kButtonsPrompt, "\n")) continue;
    if (!answer(installer, kButtonsPrompt, "\n")) continue;
    EXPECT_NE(installer.screen().find(std::string("Korvo Vuvo 账号：") + c.account + "。"),
              std::string::npos)
        << installer.screen();
    // The summary, or the failure alert.
    if (!answer(installer, kEnterPrompt, "\n")) continue;
    expectSilentEnd(installer);

    std::vector<std::string> log = testing::logMessages(home_.path());
    if (c.exists) {
      EXPECT_TRUE(std::filesystem::exists(accounts() / c.account / "vesk-install-report.json"));
      for (const char* other : {"a-shop", "b-shop"}) {
        if (std::string(other) != c.account) {
          EXPECT_TRUE(std::filesystem::is_empty(accounts() / other)) << other;
        }
      }
    } else {
      std::string error = "ERROR: 账号目录不存在：" + (accounts() / c.account).string();
      EXPECT_NE(std::find(log.begin(), log.end(), error), log.end()) << error;
    }
  }
}

TEST_F(TerminalRunEndToEndTest, NamesAndTypedIdsReachTheTerminalOnlyInTheirVisibleForm) {
  // A folder name holding a sequence that would retitle the terminal
  // window, and a typed id holding one that would clear it.
  std::filesystem::create_directories(accounts() /
                                      "c\x1b]0;pwned\x07"
                                      "d");
  testing::RunningProgram installer = start();
  if (!answer(installer, kFieldPrompt, "x\x1b[2Jy\n")) return;
  if (!answer(installer, kButtonsPrompt, "\n")) return;
  // Refused before the confirmation; the failure alert waits for Enter.
  if (!answer(installer, kEnterPrompt, "\n")) return;
  expectSilentEnd(installer);
  const std::string screen = installer.screen();
  for (const char* shown : {"  3) \"c\\u001B]0;pwned\\u0007d\"", "已选择：\"x\\u001B[2Jy\"",
                            "账号 ID 无效：\"x\\u001B[2Jy\""}) {
    EXPECT_NE(screen.find(shown), std::string::npos) << shown << " missing from:\n" << screen;
  }
  for (const char* raw : {"\x1b]0;pwned", "已选择：x\x1b", "无效：x\x1b"}) {
    EXPECT_EQ(screen.find(raw), std::string::npos) << screen;
  }
}

TEST_F(TerminalRunEndToEndTest, CtrlCOrASignalAtAPromptCancelsAndChangesNothing) {
  struct Case {
    bool atConfirmation;
    int signal;  // 0: Ctrl-C typed on the terminal
    const char* logged;
  };
  const Case cases[] = {
      {false, 0, "User cancelled account selection"},
      {true, 0, "User cancelled install"},
      {false, SIGTERM, "User cancelled account selection"},
      {true, SIGHUP, "User cancelled install"},
  };
  std::map<std::string, std::string> before = testing::treeContent(home_ / ".korvo");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logged) + ", signal " + std::to_string(c.signal));
    shownBefore_ = 0;
    testing::RunningProgram installer = start();
    std::string_view prompt = kFieldPrompt;
    if (c.atConfirmation) {
      if (!answer(installer, kFieldPrompt, "\n") || !answer(installer, kButtonsPrompt, "\n"))
        continue;
      prompt = kButtonsPrompt;
    }
    ASSERT_TRUE(installer.waitForScreen(prompt, shownBefore_, 30s)) << installer.screen();
    if (c.signal == 0) {
      installer.type("\x03");
    } else {
      ::kill(installer.pid(), c.signal);
    }
    expectSilentEnd(installer);
    std::vector<std::string> log = testing::logMessages(home_.path());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.logged);
    EXPECT_EQ(testing::treeContent(home_ / ".korvo"), before);
  }
}

TEST_F(TerminalRunEndToEndTest, WhileItWorksOneLineShowsTheStepAndIsClearedBeforeTheSummary) {
  // Held still while it copies the package, as a large manual on a slow
  // disk would hold it.
  testing::RunPause pause("manifest.json");
  testing::RunningProgram installer = start(pause.environment());
  ASSERT_TRUE(answer(installer, kFieldPrompt, "\n"));
  ASSERT_TRUE(answer(installer, kButtonsPrompt, "\n"));
  // The confirmation.
  ASSERT_TRUE(answer(installer, kButtonsPrompt, "\n"));
  ASSERT_TRUE(installer.waitForScreen("\r正在安装", shownBefore_, 30s)) << installer.screen();
  // Someone who thinks the installer missed their answer presses Enter
  // again; that key must not answer the summary unread.
  installer.type("\n");
  pause.release();
  ASSERT_TRUE(installer.waitForScreen(kEnterPrompt, shownBefore_, 30s)) << installer.screen();
  EXPECT_FALSE(installer.waitFor(1s)) << "the summary was answered by a key typed earlier";
  installer.type("\n");
  expectSilentEnd(installer);
  EXPECT_TRUE(std::filesystem::exists(accounts() / "a-shop" / "vesk-install-report.json"));

  // What the run showed between the confirmation and the summary: one
  // line, each view of it written over the previous one from its start.
  const std::string& screen = installer.screen();
  size_t first = screen.find("\r正在", shownBefore_);
  size_t summary = screen.find(kSummaryHeading, shownBefore_);
  ASSERT_LT(first, summary) << screen;
  ASSERT_NE(summary, std::string::npos) << screen;
  std::string progress = screen.substr(first, summary - first);
  for (const char* step : {"\r正在检查安装包", "\r正在备份", "\r正在安装 ["}) {
    EXPECT_NE(progress.find(step), std::string::npos) << step << " in:\n" << progress;
  }
  EXPECT_NE(progress.find(" 个文件，"), std::string::npos) << progress;
  // No line feed: the Enter typed meanwhile was not even echoed.
  EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 0) << progress;
  // Cleared at the end, so the summary begins on a clean line.
  EXPECT_TRUE(testing::endsWithClearedLine(progress));
}

TEST_F(TerminalRunEndToEndTest, CtrlCMidRunTellsWhatHappenedAndWhatToDoWithoutWaiting) {
  testing::RunPause pause("manifest.json");
  testing::RunningProgram installer = start(pause.environment());
  ASSERT_TRUE(answer(installer, kFieldPrompt, "\n"));
  ASSERT_TRUE(answer(installer, kButtonsPrompt, "\n"));
  ASSERT_TRUE(answer(installer, kButtonsPrompt, "\n"));
  ASSERT_TRUE(installer.waitForScreen("\r正在安装", shownBefore_, 30s)) << installer.screen();
  installer.type("\x03");
  pause.release();
  expectSilentEnd(installer);
  const std::string& screen = installer.screen();
  for (const std::string& shown :
       {std::string("\n==== 安装失败 ====\n"), std::string("安装被中断：收到信号 SIGINT"),
        "日志位置：\n" + (home_ / "Library/Logs/VESK-KorvoVuvo-Installer.log").string()}) {
    EXPECT_NE(screen.find(shown, shownBefore_), std::string::npos) << shown << " in:\n" << screen;
  }
}

TEST_F(TerminalRunEndToEndTest, AHeadlessRunShowsNothingOnTheTerminal) {
  testing::RunningProgram installer =
      start({{"VESK_INSTALLER_HEADLESS", "1"}, {"VESK_INSTALLER_ACCOUNT", "a-shop"}});
  std::optional<testing::ProcessResult> result = installer.waitFor(60s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "");
  EXPECT_EQ(result->standardError, "");
  EXPECT_EQ(installer.screen(), "");
  EXPECT_TRUE(std::filesystem::exists(accounts() / "a-shop" / "vesk-install-report.json"));
}

TEST_F(TerminalRunEndToEndTest, ADisplayThatDoesNotOpenLeavesTheQuestionsOnTheTerminal) {
  // No X server listens on this display number.
  testing::RunningProgram installer = start({{"DISPLAY", ":64999"}});
  ASSERT_TRUE(answer(installer, kFieldPrompt, "\x04"));
  expectSilentEnd(installer);
  std::vector<std::string> log = testing::logMessages(home_.path());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "User cancelled account selection");
}

}  // namespace
}  // namespace vesk
