#pragma once

#include <set>
#include <string>

namespace vesk::deploy {

// The fifteen files at the package root that are installed into the account
// (documents, install scripts, the manifest), and that the backup saves when
// the account already has them.
std::set<std::string> rootInstallFileNames();

}  // namespace vesk::deploy
