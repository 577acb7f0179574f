/*
 * Drives the terminal alert through a pseudo-terminal: each test types its answer into the leader
 * side ahead of time, calls presentAlertOnTerminal with the follower's path, then checks the
 * returned AlertAnswer and the text the dialog wrote. In these cases the first button answers 1000
 * and the second 1001. Cases cover buttons chosen by number or Enter, prefilled fields, numbered
 * choice lists, escaping of control characters, end of input and interruption by a signal. Every
 * test skips where no pseudo-terminal can be opened, and signal cases run in a forked child.
 */
#include "platform/terminal_alert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/interruption.h"
#include "support/pseudo_terminal.h"

namespace vesk::platform {
namespace {

// The dialog opens the follower side by its path, the test types into the
// leader side and reads what the dialog showed.
class PseudoTerminal : public testing::PseudoTerminal {
 public:
  // Everything shown so far, with line feeds as the program wrote them.
  std::string screen() {
    std::string text = shown();
    // The terminal turns each line feed into CR LF; compare lines.
    std::erase(text, '\r');
    return text;
  }
};

// A two-button confirmation used by most cases; Enter on its own picks the first button.
Alert confirmation() {
  Alert alert;
  alert.title = "安装包";
  alert.message = "确认安装到账号：a";
  alert.buttons = {"开始安装", "取消"};
  return alert;
}

// Typing first and presenting second lets the call read its answers from the terminal's buffer
// without another thread; a nullopt result is recorded as a failure and replaced by a default
// answer so the caller's checks still run.
AlertAnswer answer(PseudoTerminal& terminal, const Alert& alert, std::string_view typed) {
  // Typed ahead: the terminal buffers the lines until the dialog reads them.
  terminal.type(typed);
  std::optional<AlertAnswer> result = presentAlertOnTerminal(alert, terminal.follower());
  EXPECT_TRUE(result.has_value());
  return result.value_or(AlertAnswer{});
}

TEST(TerminalAlertTest, ButtonsAreChosenByNumberWithEnterForTheFirst) {
  struct Case {
    const char* typed;
    int response;
  };
  // Enter alone and 1 both give the first button (1000); an out-of-range number and text are
  // rejected until 2 gives 1001.
  const Case cases[] = {
      {"\n", 1000},
      {"1\n", 1000},
      {"2\n", 1001},
      {"9\nabc\n2\n", 1001},  // invalid answers ask again
  };
  for (const Case& c : cases) {
    PseudoTerminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
    EXPECT_EQ(answer(terminal, confirmation(), c.typed).response, c.response) << c.typed;
  }
}

TEST(TerminalAlertTest, ShowsTitleMessageAndNumberedButtons) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  answer(terminal, confirmation(), "\n");
  std::string screen = terminal.screen();
  for (const char* part : {"安装包", "确认安装到账号：a", "1) 开始安装", "2) 取消"}) {
    EXPECT_NE(screen.find(part), std::string::npos) << part << " missing from:\n" << screen;
  }
}

TEST(TerminalAlertTest, FieldKeepsThePrefillOnEnterAndTakesTypedText) {
  struct Case {
    const char* typed;
    const char* field;
    int response;
  };
  // With a field, its line is read first and the button question follows: "\n\n" keeps acc-1 and
  // takes the first button, while "x\n2\n" sets the field to x and gives 1001.
  const Case cases[] = {
      {"\n\n", "acc-1", 1000},
      {"账号 2\n\n", "账号 2", 1000},
      {"x\n2\n", "x", 1001},
  };
  for (const Case& c : cases) {
    PseudoTerminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
    Alert alert = confirmation();
    alert.fieldText = "acc-1";
    AlertAnswer result = answer(terminal, alert, c.typed);
    EXPECT_EQ(result.fieldText, c.field) << c.typed;
    EXPECT_EQ(result.response, c.response) << c.typed;
  }
}

TEST(TerminalAlertTest, ChoicesAreNumberedAndANumberOrAnIdPicksOne) {
  struct Case {
    std::vector<std::string> choices;
    const char* typed;
    const char* field;
  };
  // Worked example for the sixth case: 0 and the 20-digit number are both outside 1 to 2 and asked
  // again, so the third line, empty, keeps the prefill a-shop and the fourth picks the first
  // button.
  const Case cases[] = {
      {{"a-shop", "b-shop"}, "\n\n", "a-shop"},
      {{"a-shop", "b-shop"}, "2\n\n", "b-shop"},
      {{"a-shop", "b-shop"}, " 2 \n\n", "b-shop"},
      {{"a-shop", "b-shop"}, "b-shop\n\n", "b-shop"},
      // A number is the list's own answer: one out of range is asked again.
      {{"a-shop", "b-shop"}, "3\n2\n\n", "b-shop"},
      {{"a-shop", "b-shop"}, "0\n 99999999999999999999 \n\n\n", "a-shop"},
      // Anything else is an id as typed; the run decides whether it exists.
      {{"a-shop", "b-shop"}, "c-shop\n\n", "c-shop"},
      {{"a-shop", "b-shop"}, "3a\n\n", "3a"},
      // An id that looks like a number is taken as that id.
      {{"10", "2"}, "2\n\n", "2"},
      {{"10", "2"}, "1\n\n", "10"},
  };
  for (const Case& c : cases) {
    PseudoTerminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
    Alert alert;
    alert.title = "选择账号";
    // The message lists the ids without numbers; the numbered list checked below comes from
    // `choices`.
    alert.message = "请输入账号 ID：\n\n" + c.choices[0] + "\n" + c.choices[1];
    alert.buttons = {"继续安装", "取消"};
    // The prefill is the first choice, so Enter on the field line picks it.
    alert.fieldText = c.choices[0];
    alert.choices = c.choices;
    AlertAnswer result = answer(terminal, alert, c.typed);
    EXPECT_EQ(result.fieldText, c.field) << c.typed;
    EXPECT_EQ(result.response, 1000) << c.typed;
    std::string screen = terminal.screen();
    // The screen must show the prompt, each numbered choice on a line of its own and the
    // confirmation of what was chosen.
    for (const std::string& shown : std::vector<std::string>{
             "请输入账号 ID：", "  1) " + c.choices[0] + "\n", "  2) " + c.choices[1] + "\n",
             "已选择：" + std::string(c.field)}) {
      EXPECT_NE(screen.find(shown), std::string::npos) << shown << " missing from:\n" << screen;
    }
  }
}

TEST(TerminalAlertTest, ChoicesAndWhatWasTypedAreShownVisiblyAndAnsweredAsTheyAre) {
  // A folder name holding a title sequence, and one holding a C1 control.
  const std::vector<std::string> choices = {
      "a\x1b]0;pwned\x07"
      "b",
      "b\u009b2J"};
  const std::vector<std::string> shownChoices = {"\"a\\u001B]0;pwned\\u0007b\"", "\"b\\u009B2J\""};
  struct Case {
    const char* typed;
    std::string field;
    std::string chosen;  // as the screen shows it
  };
  // A choice typed in its shown, quoted form maps back to the raw choice; raw control bytes typed
  // by the person are kept in the field as typed but shown escaped.
  const Case cases[] = {
      {"\n\n", choices[0], shownChoices[0]},
      {"2\n\n", choices[1], shownChoices[1]},
      // Typed as the list shows it, it still means that folder.
      {"\"b\\u009B2J\"\n\n", choices[1], shownChoices[1]},
      {"x\x1b[2Jy\n\n", "x\x1b[2Jy", "\"x\\u001B[2Jy\""},
  };
  for (const Case& c : cases) {
    PseudoTerminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
    Alert alert;
    alert.title = "选择账号";
    alert.message = "请输入账号 ID：\n\n" + shownChoices[0] + "\n" + shownChoices[1];
    alert.buttons = {"继续安装", "取消"};
    alert.fieldText = choices[0];
    alert.choices = choices;
    AlertAnswer result = answer(terminal, alert, c.typed);
    EXPECT_EQ(result.fieldText, c.field) << c.typed;
    std::string screen = terminal.screen();
    // The hint for Enter names the default choice in its shown form as well.
    for (const std::string& shown :
         {"  1) " + shownChoices[0] + "\n", "  2) " + shownChoices[1] + "\n",
          "（直接按回车即“" + shownChoices[0] + "”）", "已选择：" + c.chosen + "\n"}) {
      EXPECT_NE(screen.find(shown), std::string::npos) << shown << " missing from:\n" << screen;
    }
    // The terminal's own echo of typed input may hold raw bytes, so for the typed text only a raw
    // escape right after the confirmation label is ruled out.
    for (const std::string& raw : {choices[0], choices[1], std::string("已选择：x\x1b")}) {
      EXPECT_EQ(screen.find(raw), std::string::npos) << c.typed;
    }
  }
}

TEST(TerminalAlertTest, ANumberOutsideTheListIsAskedAgainWithAHint) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  Alert alert;
  alert.title = "选择账号";
  alert.message = "请输入账号 ID：\n\na-shop\nb-shop";
  alert.buttons = {"继续安装", "取消"};
  alert.fieldText = "a-shop";
  alert.choices = {"a-shop", "b-shop"};
  AlertAnswer result = answer(terminal, alert, "3\n2\n\n");
  EXPECT_EQ(result.fieldText, "b-shop");
  std::string screen = terminal.screen();
  // The hint names the rejected number and the valid range of 1 to 2.
  EXPECT_NE(screen.find("没有编号 3。请输入 1 到 2 之间的编号，或账号 ID。\n"), std::string::npos)
      << screen;
  // The rejected number is never reported as the selection.
  EXPECT_EQ(screen.find("已选择：3"), std::string::npos) << screen;
}

TEST(TerminalAlertTest, AWrongKeyGetsOneLineSayingWhatIsExpected) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  // x, yes and 3 are each rejected with one hint line before 2 picks the second button, so exactly
  // three hints appear.
  EXPECT_EQ(answer(terminal, confirmation(), "x\nyes\n3\n2\n").response, 1001);
  std::string screen = terminal.screen();
  const std::string hint = "请输入 1 到 2 之间的编号，或直接按回车选择“开始安装”。\n";
  size_t hints = 0;
  for (size_t at = screen.find(hint); at != std::string::npos; at = screen.find(hint, at + 1)) {
    ++hints;
  }
  EXPECT_EQ(hints, 3u) << screen;
}

TEST(TerminalAlertTest, AOneButtonAlertWaitsForEnterAndSaysSo) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  Alert alert;
  alert.title = "安装完成";
  alert.message = "已安装。";
  // A single button needs only Enter; the screen says so instead of offering a one-number range
  // such as [1-1].
  EXPECT_EQ(answer(terminal, alert, "\n").response, 1000);
  std::string screen = terminal.screen();
  EXPECT_NE(screen.find("按回车键继续"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[1-1]"), std::string::npos) << screen;
}

TEST(TerminalAlertTest, EndOfInputDeclinesAndEndsTheLine) {
  Alert withField = confirmation();
  withField.fieldText = "acc-1";
  Alert oneButton = confirmation();
  oneButton.buttons = {"好"};
  // Ctrl-D on an empty line is end of input in canonical mode; after typed
  // text it takes a second one.
  const std::pair<Alert, const char*> cases[] = {{confirmation(), "\x04"},
                                                 {withField, "\x04"},
                                                 {oneButton, "\x04"},
                                                 {confirmation(), "1\x04\x04"}};
  for (const auto& [alert, typed] : cases) {
    PseudoTerminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
    // End of input answers 1001 in every case, the one-button alert included.
    EXPECT_EQ(answer(terminal, alert, typed).response, 1001) << alert.buttons.size();
    std::string screen = terminal.screen();
    ASSERT_FALSE(screen.empty());
    // The dialog ends its own line, so whatever is printed next starts on a fresh one.
    EXPECT_EQ(screen.back(), '\n') << screen;
  }
}

TEST(TerminalAlertTest, AnInterruptionThatAlreadyArrivedDeclinesWithoutAsking) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  terminal.type("\n");  // consent typed ahead must not count
  // In a child, so the test process keeps its own signal dispositions.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The signal arrives after catchInterruptions, so it is only noted, and the alert is presented
    // with the note already set.
    catchInterruptions();
    ::raise(SIGTERM);
    std::optional<AlertAnswer> result = presentAlertOnTerminal(confirmation(), terminal.follower());
    ::_exit(result && result->response == 1001 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing was asked (the terminal may show the echo of what was typed).
  std::string screen = terminal.screen();
  EXPECT_EQ(screen.find(confirmation().title), std::string::npos) << screen;
}

TEST(TerminalAlertTest, AfterAnInterruptionWhatHappenedIsStillToldWithoutWaiting) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  Alert failure;
  failure.title = "安装失败";
  failure.message = "安装被中断：收到信号 SIGINT\n\n日志位置：\n/家/log";
  // A critical alert after an interruption is still written out in full, but the child expects it
  // to return without reading an answer.
  failure.style = AlertStyle::critical;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    catchInterruptions();
    ::raise(SIGINT);
    // Nobody types: it must not wait for Enter.
    std::optional<AlertAnswer> result = presentAlertOnTerminal(failure, terminal.follower());
    ::_exit(result ? 0 : 1);
  }
  int status = 0;
  // Polls for up to 100 × 50 ms, five seconds in all, before deciding the child is stuck.
  for (int wait = 0; wait < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++wait) {
    ::usleep(50 * 1000);
  }
  // Still running after the wait: the child is killed and reaped, so no process outlives the test.
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the alert waited for a person after the interruption";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string screen = terminal.screen();
  // The title is framed by four equals signs on each side, the message follows on the next line
  // and the whole ends with a line feed.
  EXPECT_NE(screen.find("==== 安装失败 ====\n安装被中断：收到信号 SIGINT\n\n日志位置：\n/家/log\n"),
            std::string::npos)
      << screen;
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), '\n');
}

TEST(TerminalAlertTest, AnInterruptionWhileWaitingDeclines) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  // In a child, which notes the signal as the installer does; nobody types.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    catchInterruptions();
    // Nothing is typed, so the alert is still waiting to read when the SIGINT sent 200 ms later
    // arrives.
    std::optional<AlertAnswer> result = presentAlertOnTerminal(confirmation(), terminal.follower());
    ::_exit(result && result->response == 1001 ? 0 : 1);
  }
  ::usleep(200 * 1000);
  ::kill(child, SIGINT);
  int status = 0;
  for (int wait = 0; wait < 100 && ::waitpid(child, &status, WNOHANG) == 0; ++wait) {
    ::usleep(50 * 1000);
  }
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the dialog kept waiting after Ctrl-C";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalAlertTest, NoTerminalMeansTheAlertWasNotShown) {
  // A terminal path that cannot be opened gives nullopt, which is distinct from a declined answer.
  EXPECT_FALSE(presentAlertOnTerminal(confirmation(), "/nonexistent/tty").has_value());
}

}  // namespace
}  // namespace vesk::platform
