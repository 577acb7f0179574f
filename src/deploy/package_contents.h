#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process_values.h"
#include "platform/directory_walk.h"

namespace vesk::deploy {

// One entry of the package that the install filter lets through.
struct PackageItem {
  std::string relativePath;  // "/"-separated below the package root
  platform::EntryKind kind = platform::EntryKind::other;
  std::uint64_t bytes = 0;  // regular files only
};

// The entries of one package. Only relative paths are kept: a package of
// tens of thousands of files costs the installer little memory.
struct PackageListing {
  std::filesystem::path root;
  std::vector<PackageItem> items;

  std::filesystem::path pathOf(const PackageItem& item) const { return root / item.relativePath; }
};

// Every visible entry below `packageURL` whose package-relative path the
// install filter accepts (shouldSkip false, installableRelativePath true),
// in walk order: the regular files the copy installs, and the directories,
// links and other entries that it passes over but the package check looks
// at. This is the one walk of the package; the check and the copy both work
// from its result, so they cannot disagree about what the package holds.
//
// Throws InstallerError 16 when a directory that may hold installable files
// cannot be listed, or an entry there whose type cannot be read (a path
// longer than the system accepts): skipping it would install the package
// without those files. What the filter refuses anyway is not an error.
// Reads the package only.
PackageListing listInstallableEntries(const core::ProcessValues& values,
                                      const std::filesystem::path& packageURL);

}  // namespace vesk::deploy
