#pragma once

#include <cstdint>
#include <string>

#include "platform/progress.h"

namespace vesk::core {

// The parts of a run a person is shown, in run order. A restore shows
// closingApplication, backingUp (the backup it takes first, so that it can
// be undone) and then restoring.
enum class ProgressStep {
  checkingPackage,
  closingApplication,
  backingUp,
  installing,
  verifying,
  restoring,
};

// How far one step has come. Steps whose work is known in advance are
// measured: they have totals, and the counts done go up towards them.
struct ProgressState {
  ProgressStep step = ProgressStep::checkingPackage;
  bool measured = false;
  std::int64_t filesDone = 0;
  std::int64_t filesTotal = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
};

// The words for `step`, e.g. "正在安装".
std::string stepText(ProgressStep step);

// `bytes` in decimal units as a person reads them: "980 B", "35.7 MB",
// "356 MB", "1.2 GB". Cut off, never rounded up, so a part never reads as
// the whole.
std::string sizeText(std::uint64_t bytes);

// What a display shows for `state`. A measured step with work to do gets
// "<done> / <total> 个文件" (and "，<done> / <total>" in sizes when it has
// bytes) and a fraction by bytes, or by files when it has no bytes; counts
// beyond the totals show as the totals. Any other step shows its words
// alone, without a fraction.
platform::ProgressView progressView(const ProgressState& state);

}  // namespace vesk::core
