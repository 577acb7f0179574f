#pragma once

#include <set>
#include <string>

namespace vesk::backup {

// The top-level directories of an account that the package owns as a whole.
std::set<std::string> whitelistInstallDirNames();

}  // namespace vesk::backup
