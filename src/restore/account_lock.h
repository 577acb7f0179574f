#pragma once

#include <filesystem>
#include <string>

#include "platform/file_lock.h"

namespace vesk::restore {

// Takes the lock on the account directory `account` that the installer
// takes, so that no installer, restore or prune works on the account while
// the caller holds it. Throws RestoreError when another process holds it
// ("another installer or restore is working on account <accountID>; try
// again when it is done"), PlatformError when it cannot be taken.
platform::ExclusiveLock lockAccount(const std::filesystem::path& account,
                                    const std::string& accountID);

}  // namespace vesk::restore
