#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vesk::testing {

// A pseudo-terminal of the test's own: the code under test opens the
// follower side by its path, the test types into the leader side and reads
// what was shown there.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return !follower_.empty(); }
  const std::string& follower() const { return follower_; }
  int leader() const { return leader_; }

  void type(std::string_view text);

  // What was written to the terminal since the last look, as the terminal
  // passes it on (by default with each line feed turned into CR LF),
  // waiting up to 100 ms for more.
  std::string shown();

 private:
  int leader_ = -1;
  std::string follower_;
};

// Whether `screen` (what a terminal showed) ends with a progress line taken
// away: blanks over its last view, then back to the line's start, so that
// whatever the terminal shows next begins on a clean line.
::testing::AssertionResult endsWithClearedLine(const std::string& screen);

}  // namespace vesk::testing
