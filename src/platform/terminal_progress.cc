#include "platform/terminal_progress.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/unicode.h"

namespace vesk::platform {
namespace {

constexpr int kBarCells = 20;
// What a terminal that does not tell its size most likely has.
constexpr int kUsualColumns = 80;

// Plain ASCII: block characters are "ambiguous" in width and take two
// columns on some terminals set up for Chinese, which would break the line.
std::string bar(double fraction) {
  int filled = static_cast<int>(std::floor(fraction * kBarCells));
  return "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "]";
}

// Turns the terminal's echo off, unless it is off already or this process
// is in the background (changing the settings there would stop it). True
// when it did.
bool turnEchoOff(int fd) {
  pid_t foreground = ::tcgetpgrp(fd);
  if (foreground >= 0 && foreground != ::getpgrp()) return false;
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0 || (settings.c_lflag & ECHO) == 0) return false;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

void turnEchoOn(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return;
  settings.c_lflag |= ECHO;
  ::tcsetattr(fd, TCSANOW, &settings);
}

int terminalColumns(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kUsualColumns;
}

}  // namespace

std::string terminalProgressLine(const ProgressView& view, int columns) {
  std::string withBar = view.step;
  std::string withoutBar = view.step;
  if (view.fraction) {
    double fraction = std::clamp(*view.fraction, 0.0, 1.0);
    std::string percent = std::to_string(static_cast<int>(std::floor(fraction * 100))) + "%";
    withBar += " " + bar(fraction) + " " + percent;
    withoutBar += " " + percent;
  }
  if (!view.detail.empty()) {
    withBar += " " + view.detail;
    withoutBar += " " + view.detail;
  }
  // On a narrow terminal the bar goes first: the counts say more.
  ColumnFit fitted = fitToColumns(withBar, columns - 1);
  if (fitted.text.size() == withBar.size()) return fitted.text;
  return fitToColumns(withoutBar, columns - 1).text;
}

TerminalProgressLine::TerminalProgressLine(std::filesystem::path device)
    : device_(std::move(device)) {}

TerminalProgressLine::~TerminalProgressLine() { close(); }

void TerminalProgressLine::show(const ProgressView& view) {
  if (unavailable_) return;
  if (fd_ < 0) {
    // Without waiting: a terminal whose output is held must not hold up the
    // install.
    fd_ = ::open(device_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      unavailable_ = true;
      return;
    }
    echoTurnedOff_ = turnEchoOff(fd_);
  }
  // Asked each time: the window may have been made narrower meanwhile.
  int usable = terminalColumns(fd_) - 1;
  std::string line = terminalProgressLine(view, usable + 1);
  int columns = fitToColumns(line, usable).columns;
  // Blanks over what is left of a longer line before, instead of an escape
  // sequence that a plain terminal would show as it is.
  int covered = std::min(shownColumns_, usable);
  write("\r" + line + std::string(std::max(0, covered - columns), ' '));
  // Part of the line may be there even when not all of it got through.
  if (fd_ >= 0) shownColumns_ = std::max(covered, columns);
}

void TerminalProgressLine::close() {
  if (fd_ < 0) return;
  if (shownColumns_ > 0) write("\r" + std::string(shownColumns_, ' ') + "\r");
  if (fd_ < 0) return;
  ::tcflush(fd_, TCIFLUSH);
  if (echoTurnedOff_) turnEchoOn(fd_);
  echoTurnedOff_ = false;
  ::close(fd_);
  fd_ = -1;
  shownColumns_ = 0;
}

void TerminalProgressLine::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd_, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // Output held (Ctrl-S): this view is dropped; the next one is written
    // over whatever part of it got through.
    if (written < 0 && errno == EAGAIN) return;
    // The terminal went away (its window closed): nobody sees the line now.
    ::close(fd_);
    fd_ = -1;
    unavailable_ = true;
    shownColumns_ = 0;
    return;
  }
}

}  // namespace vesk::platform
