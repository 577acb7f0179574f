#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/progress.h"

namespace vesk::platform {

// The text of one progress line in at most `columns` columns of a terminal
// (never its last column: a character there makes some terminals wrap,
// and the line could no longer be written over): the step, then a bar of
// twenty cells with the percentage (cut off, never rounded up) when there
// is a fraction, then the detail. Where that does not fit, the bar is left
// out (the percentage stays); what still does not fit is cut off in whole
// characters.
std::string terminalProgressLine(const ProgressView& view, int columns);

// Progress as one line on the terminal `device` (the controlling terminal
// by default; never stdout or stderr), each view written over the
// previous one from the start of the line. The terminal is opened on the
// first view; where it cannot be, or stops taking writes, nothing is shown
// and nothing fails. Nothing waits for the terminal: while its output is
// held (Ctrl-S) views are dropped. While the line is shown, keys typed are
// not echoed (they would break the line, and they are dropped anyway); the
// terminal's echo comes back on close. Not copyable: it owns the open
// terminal.
class TerminalProgressLine {
 public:
  explicit TerminalProgressLine(std::filesystem::path device = "/dev/tty");
  ~TerminalProgressLine();
  TerminalProgressLine(const TerminalProgressLine&) = delete;
  TerminalProgressLine& operator=(const TerminalProgressLine&) = delete;

  void show(const ProgressView& view);

  // Blanks the line and puts the cursor back at its start, so whatever the
  // terminal shows next starts on a clean line, and discards the keys typed
  // while the line was shown: a question asked next must not be answered
  // by an Enter pressed before it was asked. Then closes the terminal; a
  // later show() opens it again. Does nothing when nothing is shown.
  void close();

 private:
  void write(std::string_view text);

  std::filesystem::path device_;
  int fd_ = -1;
  bool unavailable_ = false;
  // Columns the line on the screen takes now.
  int shownColumns_ = 0;
  // Echo was on and this line turned it off.
  bool echoTurnedOff_ = false;
};

}  // namespace vesk::platform
