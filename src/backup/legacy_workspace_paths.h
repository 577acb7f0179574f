#pragma once

#include <string>
#include <vector>

namespace vesk::backup {

// Entries that older packages left in the merchant workspace, in the order
// they are removed and reported.
std::vector<std::string> legacyWorkspaceEntryNames();

}  // namespace vesk::backup
