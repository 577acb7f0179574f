#pragma once

#include <filesystem>

namespace vesk::source {

// A run still root works only in root's account tree (a user's tree makes
// it take that user's identity first): an account directory of another
// user inside it would let that user plant links where root writes. Throws
// InstallerError 22 for such an account; does nothing when the process is
// not root.
void checkAccountOwner(const std::filesystem::path& account);

}  // namespace vesk::source
