#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace vesk::restore {

// One line on a terminal that rewrites itself while a long copy goes on:
// "<label>: 12 of 140 items, 35.2 MiB of 120.0 MiB". Shows nothing when
// `terminal` is null (standard error is no terminal: a file or a pipe gets
// no such line). Redrawn at most ten times a second, and on the last
// item; cleared when the object goes, so what follows starts on a clean
// line.
class ProgressLine {
 public:
  ProgressLine(std::ostream* terminal, std::string label, std::size_t items, std::uint64_t bytes);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // One more item done, of `bytes`.
  void advance(std::uint64_t bytes);

 private:
  void draw();

  std::ostream* terminal_;
  std::string label_;
  std::size_t items_;
  std::uint64_t bytes_;
  std::size_t itemsDone_ = 0;
  std::uint64_t bytesDone_ = 0;
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawn_ = false;
};

}  // namespace vesk::restore
