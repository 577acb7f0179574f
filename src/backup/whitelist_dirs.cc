/*
 * Names the six top-level account directories that the package owns outright.
 */
#include "backup/whitelist_dirs.h"

namespace vesk::backup {

// A fresh set is built on each call, so callers may change their copy freely.
std::set<std::string> whitelistInstallDirNames() {
  return {"runtime-tools", "bindings", "checksums", "workspaces", "harness", "manuals"};
}

}  // namespace vesk::backup
