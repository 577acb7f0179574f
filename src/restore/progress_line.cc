/*
 * Counts items and bytes done and redraws one terminal line from them, throttled by a steady
 * clock. The counts advance even with no terminal, and the destructor clears the line only if draw
 * ever ran.
 */
#include "restore/progress_line.h"

#include "restore/restore_output.h"

namespace vesk::restore {

ProgressLine::ProgressLine(std::ostream* terminal, std::string label, std::size_t items,
                           std::uint64_t bytes)
    : terminal_(terminal), label_(std::move(label)), items_(items), bytes_(bytes) {}

ProgressLine::~ProgressLine() {
  if (terminal_ != nullptr && drawn_) *terminal_ << "\r\033[K" << std::flush;
}

void ProgressLine::advance(std::uint64_t bytes) {
  ++itemsDone_;
  bytesDone_ += bytes;
  if (terminal_ == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  // The first call and the one that reaches items_ always draw; every other call waits until 100
  // ms have passed since the last draw.
  if (drawn_ && itemsDone_ < items_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  draw();
}

void ProgressLine::draw() {
  drawn_ = true;
  *terminal_ << "\r\033[K" << label_ << ": " << itemsDone_ << " of " << items_ << " items, "
             << formatBytes(bytesDone_) << " of " << formatBytes(bytes_) << std::flush;
}

}  // namespace vesk::restore
