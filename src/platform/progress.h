#pragma once

// What a progress display shows while the installer works, and how long
// work tells how far it has come.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vesk::platform {

// One state of a progress display: what the installer is doing, how much of
// it is done in words (may be empty), and as a fraction from 0 to 1 (none
// when the step has no measure).
struct ProgressView {
  std::string step;
  std::string detail;
  std::optional<double> fraction;

  bool operator==(const ProgressView&) const = default;
};

// Told about work done since the previous call: `files` finished and
// `bytes` of file data read or written. Work calls it between two files
// and between two chunks of a large one; it never throws.
using Advance = std::function<void(std::int64_t files, std::uint64_t bytes)>;

}  // namespace vesk::platform
