/*
 * Checks the one-line progress display. The formatter terminalProgressLine builds the line for a
 * view at a given terminal width. TerminalProgressLine writes successive views to a terminal
 * device, each over the last, and blanks the line on close. The formatter is tested on a table of
 * views and widths. The device tests drive a raw pseudo-terminal sized to 40 columns and read back
 * exactly the bytes written. They also check what the display does to the terminal itself: echo is
 * off only while a line shows, input typed meanwhile is gone after close, and a terminal held by
 * flow control does not block showing.
 */
#include "platform/terminal_progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <future>

#include "support/pseudo_terminal.h"

namespace vesk::platform {
namespace {

TEST(TerminalProgressTest, TheLineShowsTheStepABarAndTheDetailWithinTheWidth) {
  struct Case {
    const char* name;
    ProgressView view;
    int columns;
    std::string line;
  };
  // The line fits within one column fewer than the width. The bar is twenty cells, filled by the
  // floor of the fraction: 0.456 gives 9 '#' and 45%, and 0.999 gives 19 and 99%. At 12 columns 11
  // remain, so the '%' of the 12-column '正在安装 50%' is cut. At 60 columns the line with its
  // 23-column bar would take 76, so only the 53-column form without the bar is shown.
  const Case cases[] = {
      {"a step alone", {"正在关闭 Korvo Vuvo", "", std::nullopt}, 80, "正在关闭 Korvo Vuvo"},
      {"a measured step",
       {"正在安装", "1 / 2 个文件，1.0 GB / 2.0 GB", 0.456},
       80,
       "正在安装 [#########...........] 45% 1 / 2 个文件，1.0 GB / 2.0 GB"},
      {"almost done is not done",
       {"正在安装", "", 0.999},
       80,
       "正在安装 [###################.] 99%"},
      {"done", {"正在安装", "", 1.0}, 80, "正在安装 [####################] 100%"},
      {"fractions outside 0..1 are held to it",
       {"正在安装", "", 1.5},
       80,
       "正在安装 [####################] 100%"},
      {"never the last column", {"正在安装", "", 0.5}, 12, "正在安装 50"},
      // At 60 columns the counts stay whole: the bar gives way.
      {"a narrow terminal drops the bar first",
       {"正在安装", "12345 / 23456 个文件，1023.9 MB / 2.0 GB", 0.456},
       60,
       "正在安装 45% 12345 / 23456 个文件，1023.9 MB / 2.0 GB"},
      {"the bar stays where all fits",
       {"正在安装", "1 / 2 个文件", 0.5},
       50,
       "正在安装 [##########..........] 50% 1 / 2 个文件"},
      {"a wide character that does not fit goes whole",
       {"正在安装", "", std::nullopt},
       8,
       "正在安"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalProgressLine(c.view, c.columns), c.line) << c.name;
}

// The test's pseudo-terminal, 40 columns wide, passing what is written
// as it is (no CR LF for LF), so the test sees every byte.
class PseudoTerminal : public testing::PseudoTerminal {
 public:
  // Puts the base class's terminal in raw mode, so output bytes pass unaltered, and sets a 40x24
  // size. If the base is not ready, follower_fd_ stays -1 and ready() reports false.
  PseudoTerminal() {
    if (!testing::PseudoTerminal::ready()) return;
    // Opened non-blocking and without becoming the controlling terminal; allowHolding and
    // inputWaiting use this descriptor too.
    follower_fd_ = ::open(follower().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios raw{};
    ::tcgetattr(follower_fd_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(follower_fd_, TCSANOW, &raw);
    // Set on the leader; the display under test is expected to see 40 columns from the follower.
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 24;
    ::ioctl(leader(), TIOCSWINSZ, &size);
  }
  ~PseudoTerminal() {
    if (follower_fd_ >= 0) ::close(follower_fd_);
  }
  bool ready() const { return follower_fd_ >= 0; }
  // Lets Ctrl-S and Ctrl-Q hold and release the terminal's output, as an
  // ordinary terminal does.
  void allowHolding() {
    termios settings{};
    ::tcgetattr(follower_fd_, &settings);
    // IXON makes the terminal driver stop output on Ctrl-S and resume it on Ctrl-Q; cfmakeraw in
    // the constructor had cleared it.
    settings.c_iflag |= IXON;
    ::tcsetattr(follower_fd_, TCSANOW, &settings);
  }
  // Whether typed input waits to be read.
  bool inputWaiting() {
    pollfd readable{follower_fd_, POLLIN, 0};
    // Waits up to 100 ms, so each false result costs that delay.
    return ::poll(&readable, 1, 100) > 0;
  }

 private:
  int follower_fd_ = -1;
};

TEST(TerminalProgressTest, EachViewIsWrittenOverTheLastAndClosingLeavesACleanLine) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  TerminalProgressLine line(terminal.follower());
  const ProgressView installing{"正在安装", "12 / 500 个文件", 0.0};

  // 27 columns: 8 for the step, 4 for ' 0% ' and 15 for the detail. With the 23-column bar the
  // line would need 50, over the 39 available.
  line.show(installing);
  // Within the terminal's 39 usable columns, the bar left out.
  EXPECT_EQ(terminal.shown(), "\r正在安装 0% 12 / 500 个文件");
  // The 8-column line is padded with 19 blanks to cover all 27 columns the last one used.
  line.show({"正在校验", "", std::nullopt});
  // Blanks over the rest of the longer line before it.
  EXPECT_EQ(terminal.shown(), "\r正在校验" + std::string(27 - 8, ' '));

  terminal.type("\n");  // Enter, pressed while it worked
  ASSERT_TRUE(terminal.inputWaiting());
  // Close blanks the 27 columns, returns to the line's start and discards the Enter still waiting
  // as input.
  line.close();
  EXPECT_EQ(terminal.shown(), "\r" + std::string(27, ' ') + "\r");
  EXPECT_FALSE(terminal.inputWaiting()) << "a key typed before the next question would answer it";
  // A second close writes nothing at all.
  line.close();
  EXPECT_EQ(terminal.shown(), "");

  // A new display starts afresh.
  line.show({"正在校验", "", std::nullopt});
  // No padding here: once closed, the next line is not measured against the one before.
  EXPECT_EQ(terminal.shown(), "\r正在校验");
}

TEST(TerminalProgressTest, KeysTypedWhileTheLineShowsAreNotEchoed) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  // Reads ECHO through a descriptor of its own, opened and closed on each call, apart from the
  // display's.
  auto echoing = [&] {
    int fd = ::open(terminal.follower().c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::close(fd);
    return (settings.c_lflag & ECHO) != 0;
  };
  {
    // Turns echo on first, since raw mode cleared it; otherwise echo turned off while the line
    // shows could not be told apart from echo that was never on.
    int fd = ::open(terminal.follower().c_str(), O_RDWR | O_NOCTTY);
    termios settings{};
    ::tcgetattr(fd, &settings);
    settings.c_lflag |= ECHO;
    ::tcsetattr(fd, TCSANOW, &settings);
    ::close(fd);
  }
  TerminalProgressLine line(terminal.follower());
  line.show({"正在安装", "", 0.5});
  EXPECT_FALSE(echoing());
  line.close();
  EXPECT_TRUE(echoing()) << "the terminal was left without echo";
}

TEST(TerminalProgressTest, ATerminalHeldWithCtrlSDoesNotHoldUpTheWork) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  terminal.allowHolding();
  TerminalProgressLine line(terminal.follower());
  // 0.25 fills 5 of the 20 cells.
  line.show({"正在安装", "", 0.25});
  EXPECT_EQ(terminal.shown(), "\r正在安装 [#####...............] 25%");

  // With IXON set, this stops the terminal's output, so a blocking write would wait until Ctrl-Q.
  terminal.type("\x13");  // Ctrl-S
  // A hundred shows on another thread; if any write waited for the held terminal, they would not
  // finish within the 5 seconds allowed.
  std::future<void> shown = std::async(std::launch::async, [&] {
    for (int view = 0; view < 100; ++view) line.show({"正在安装", "", view / 100.0});
  });
  bool finished = shown.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  terminal.type("\x11");  // Ctrl-Q, so that a waiting write can end
  shown.wait();
  EXPECT_TRUE(finished) << "showing progress waited for the held terminal";
  // Once released, the line shows again.
  terminal.shown();
  line.show({"正在安装", "", 1.0});
  EXPECT_NE(terminal.shown().find("\r正在安装 [####################] 100%"), std::string::npos);
}

TEST(TerminalProgressTest, WithoutATerminalNothingIsShownAndNothingFails) {
  // A path that cannot be opened: show and close then do nothing rather than throw.
  TerminalProgressLine line("/nonexistent/tty");
  EXPECT_NO_THROW(line.show({"正在安装", "", 0.5}));
  EXPECT_NO_THROW(line.close());
}

}  // namespace
}  // namespace vesk::platform
