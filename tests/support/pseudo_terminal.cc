/*
 * Gives a test its own pseudo-terminal pair. The constructor opens, grants and unlocks the leader
 * side and keeps the follower's path for the code under test. type() feeds keystrokes into the
 * leader, and shown() drains what the follower side printed. endsWithClearedLine() checks such
 * captured output for a progress line that was blanked out.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace vesk::testing {

PseudoTerminal::PseudoTerminal() {
  leader_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  // If any step fails, follower_ stays empty, so ready() reports false.
  if (leader_ < 0 || ::grantpt(leader_) != 0 || ::unlockpt(leader_) != 0) return;
  // Copied at once, because ptsname returns a static buffer that a later call overwrites.
  follower_ = ::ptsname(leader_);
}

PseudoTerminal::~PseudoTerminal() {
  if (leader_ >= 0) ::close(leader_);
}

void PseudoTerminal::type(std::string_view text) {
  // A short write fails the test and returns from type().
  ASSERT_EQ(::write(leader_, text.data(), text.size()), ssize_t(text.size()));
}

std::string PseudoTerminal::shown() {
  std::string text;
  char buffer[4096];
  pollfd readable{leader_, POLLIN, 0};
  // The loop stops at the first wait that times out, so this returns about 100 ms after the last
  // byte.
  while (::poll(&readable, 1, 100) > 0) {
    ssize_t got = ::read(leader_, buffer, sizeof buffer);
    // A read error or end of input ends the drain with what was already gathered.
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

::testing::AssertionResult endsWithClearedLine(const std::string& screen) {
  if (screen.size() < 2 || screen.back() != '\r') {
    return ::testing::AssertionFailure() << "not back at the line's start:\n" << screen;
  }
  // Searching from just before the final CR finds the CR that ended the last view. For "\rabc\r
  // \r" it finds index 4, so clearing is the three spaces.
  size_t lastView = screen.rfind('\r', screen.size() - 2);
  if (lastView == std::string::npos) {
    return ::testing::AssertionFailure() << "no view before the clearing:\n" << screen;
  }
  std::string clearing = screen.substr(lastView + 1, screen.size() - lastView - 2);
  if (clearing.empty() || clearing.find_first_not_of(' ') != std::string::npos) {
    return ::testing::AssertionFailure() << "the last view is not blanked out:\n" << screen;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vesk::testing
