// The progress line: its last state always shown, never a line feed, and
// cleared at the end so that what follows starts on a clean line.

#include "restore/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vesk::restore {
namespace {

TEST(ProgressLineTest, ShowsTheLastItemAndClearsItself) {
  std::ostringstream terminal;
  {
    ProgressLine line(&terminal, "Restoring", 3, 3 * 1024 * 1024);
    for (int item = 0; item < 3; ++item) line.advance(1024 * 1024);
    EXPECT_TRUE(terminal.str().ends_with("\r\033[KRestoring: 3 of 3 items, 3.0 MiB of 3.0 MiB"))
        << terminal.str();
    EXPECT_EQ(terminal.str().find('\n'), std::string::npos);
  }
  EXPECT_TRUE(terminal.str().ends_with("MiB\r\033[K")) << terminal.str();
}

}  // namespace
}  // namespace vesk::restore
