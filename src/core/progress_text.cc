/*
 * Turns a progress state into the words, counts, sizes and fraction a display shows: stepText
 * names the step, sizeText formats byte counts, and progressView puts them together into one view.
 */
#include "core/progress_text.h"

#include <algorithm>
#include <array>

namespace vesk::core {

std::string stepText(ProgressStep step) {
  switch (step) {
    case ProgressStep::checkingPackage:
      return "正在检查安装包";
    case ProgressStep::closingApplication:
      return "正在关闭 Korvo Vuvo";
    case ProgressStep::backingUp:
      return "正在备份";
    case ProgressStep::installing:
      return "正在安装";
    case ProgressStep::verifying:
      return "正在校验";
    case ProgressStep::restoring:
      return "正在恢复";
  }
  // This is reached only for a value outside the enumeration, which then shows no words.
  return {};
}

std::string sizeText(std::uint64_t bytes) {
  static constexpr std::array<const char*, 7> kUnits = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  size_t unit = 0;
  std::uint64_t divisor = 1;
  // The divisor grows by 1000 while the count still reaches 1000 in the current unit, and stops at
  // EB; for example, 35,712,000 bytes ends on MB with a divisor of 1,000,000.
  while (unit + 1 < kUnits.size() && bytes / divisor >= 1000) {
    divisor *= 1000;
    ++unit;
  }
  std::uint64_t whole = bytes / divisor;
  std::string text = std::to_string(whole);
  // Integer arithmetic: a decimal fraction in floating point would turn an
  // exact 1.2 GB into 1.1 once cut off.
  if (unit > 0 && whole < 100) {
    // One digit is cut off below 100 units: 35,712,000 gives whole 35 and 712,000 / 100,000 = 7,
    // so "35.7 MB"; 356 MB and plain bytes get no decimal.
    text += "." + std::to_string((bytes % divisor) / (divisor / 10));
  }
  return text + " " + kUnits[unit];
}

platform::ProgressView progressView(const ProgressState& state) {
  platform::ProgressView view;
  view.step = stepText(state.step);
  // Unmeasured steps, and steps measured with no files and no bytes, show only their words; this
  // also keeps both divisions below away from zero.
  if (!state.measured || (state.filesTotal <= 0 && state.bytesTotal == 0)) return view;

  // Counts are clamped so that an overshooting advance never reads past the total; for example, 12
  // done of 10 shows "10 / 10".
  std::int64_t files = std::clamp<std::int64_t>(state.filesDone, 0, state.filesTotal);
  std::uint64_t bytes = std::min(state.bytesDone, state.bytesTotal);
  view.detail = std::to_string(files) + " / " + std::to_string(state.filesTotal) + " 个文件";
  if (state.bytesTotal > 0) {
    view.detail += "，" + sizeText(bytes) + " / " + sizeText(state.bytesTotal);
    // Bytes, not files: one large manual takes longer than a thousand notes.
    view.fraction = static_cast<double>(bytes) / static_cast<double>(state.bytesTotal);
  } else {
    // Here filesTotal is positive, because the early return already caught a zero byte total with
    // no files.
    view.fraction = static_cast<double>(files) / static_cast<double>(state.filesTotal);
  }
  return view;
}

}  // namespace vesk::core
