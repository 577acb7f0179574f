#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/process_values.h"
#include "deploy/package_contents.h"
#include "platform/progress.h"
#include "source/manifest.h"

namespace vesk::deploy {

// What the install is about to copy, for a display of its progress.
struct PackageTotals {
  std::int64_t files = 0;   // the regular files the copy writes
  std::uint64_t bytes = 0;  // their sizes added up
};

// What the check tells a display of its progress; either may be empty.
struct CheckProgress {
  // The package's totals, once it is listed and before the files are read.
  std::function<void(const PackageTotals&)> listed;
  // Files of the listing checked and bytes read since the previous call.
  platform::Advance checked;
};

struct CheckedPackage {
  PackageListing listing;  // the one listing of the package; the copy consumes it
  PackageTotals totals;
};

// Checks the whole package before the run changes anything, and stops the
// run at the first problem that would otherwise surface half-way through
// the install (or never):
//   16  a directory that may hold installable files cannot be listed, a path
//       is longer than the system accepts, or a file to install cannot be
//       opened for reading;
//   17  a file the run reads (manifest.json, an agent's profile.jsonc,
//       bindings/agent-skill-map.json, checksums/SHA256SUMS) is not a
//       regular file: a FIFO, a device, a directory or a link;
//   18  an entry directly under agents/ or skills/ that the manifest does not
//       name: the copy would write it over the merchant's own agent or skill
//       of that name, which the backup leaves alone as foreign;
//   19  a file that checksums/SHA256SUMS lists is missing or differs.
// All InstallerError. Reads the package only; nothing is opened in a way
// that can block. `progress` hears how far the check has come: every file
// of the totals counts once checked, with its bytes as they are hashed, or
// all at once when it is only opened.
CheckedPackage checkPackage(const core::ProcessValues& values,
                            const std::filesystem::path& packageURL,
                            const source::Manifest& manifest, const CheckProgress& progress = {});

}  // namespace vesk::deploy
