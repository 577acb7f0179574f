#pragma once

#include <string>
#include <vector>

#include "core/process_values.h"
#include "deploy/package_contents.h"
#include "source/manifest.h"

namespace vesk::restore {

// One path of an account, split as the installer reaches it: `base`
// (relative to the account, "" for the account itself) is followed as any
// path is, links included, and `rest` below it is walked one real
// directory at a time, never through a link. The last component of `rest`
// is the item itself.
struct AccountPath {
  std::string base;
  std::vector<std::string> rest;

  // The "/"-separated path relative to the account.
  std::string relative() const;
  // The path of the first `count` components of `rest` below `base`.
  std::string relativeUpTo(size_t count) const;
};

enum class PathRole {
  agentOrSkill,  // a manifest agent's or skill's folder, replaced whole
  legacyEntry,   // an entry of the merchant workspace an install removes
  packageFile,   // a file the package copy writes, outside those folders
  report,        // the install report
};

struct ChangedPath {
  AccountPath path;
  PathRole role;
};

// Every path an install of the package listed in `listing` (with manifest
// `manifest`) changes in an account, from the very tables and listing the
// install works from, in this order: the manifest's agent folders, then
// its skill folders (each once), the legacy workspace entries, the regular
// files of the listing outside agents/ and skills/ (in listing order; files
// below those folders belong to them), and the install report. Reads
// nothing on disk.
std::vector<ChangedPath> changedPaths(const core::ProcessValues& values,
                                      const source::Manifest& manifest,
                                      const deploy::PackageListing& listing);

}  // namespace vesk::restore
