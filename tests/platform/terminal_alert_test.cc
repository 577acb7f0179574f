#include "platform/terminal_alert.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/interruption.h"

namespace vesk::platform {
namespace {

// A pseudo-terminal: the dialog opens the follower side by its path, the test
// types into the leader side and reads what the dialog showed.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    leader_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (leader_ < 0 || ::grantpt(leader_) != 0 || ::unlockpt(leader_) != 0) return;
    follower_ = ::ptsname(leader_);
  }
  ~PseudoTerminal() {
    if (leader_ >= 0) ::close(leader_);
  }
  bool ready() const { return !follower_.empty(); }
  const std::string& follower() const { return follower_; }
  void type(std::string_view text) { ASSERT_EQ(::write(leader_, text.data(), text.size()), ssize_t(text.size())); }
  // Everything shown so far.
  std::string screen() {
    std::string text;
    char buffer[4096];
    pollfd ready{leader_, POLLIN, 0};
    while (::poll(&ready, 1, 100) > 0) {
      ssize_t got = ::read(leader_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  int leader_ = -1;
  std::string follower_;
};

Alert confirmation() {
  Alert alert;
  alert.title = "安装包";
  alert.message = "确认安装到账号：a";
  alert.buttons = {"开始安装", "取消"};
  return alert;
}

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

TEST(TerminalAlertTest, EndOfInputDeclines) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  // Ctrl-D on an empty line is end of input in canonical mode.
  EXPECT_EQ(answer(terminal, confirmation(), "\x04").response, 1001);
}

TEST(TerminalAlertTest, AnInterruptionWhileWaitingDeclines) {
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal available";
  // In a child, which notes the signal as the installer does; nobody types.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    catchInterruptions();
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
  EXPECT_FALSE(presentAlertOnTerminal(confirmation(), "/nonexistent/tty").has_value());
}

}  // namespace
}  // namespace vesk::platform
