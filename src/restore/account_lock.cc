/*
 * Takes an account directory's exclusive lock for a restore, turning a lock held elsewhere into a
 * RestoreError that names the account.
 */
#include "restore/account_lock.h"

#include <optional>

#include "platform/unicode.h"
#include "restore/restore_error.h"

namespace vesk::restore {

platform::ExclusiveLock lockAccount(const std::filesystem::path& account,
                                    const std::string& accountID) {
  std::optional<platform::ExclusiveLock> lock = platform::tryLockDirectory(account);
  if (!lock) {
    throw RestoreError("another installer or restore is working on account " +
                       platform::visibleForm(accountID) + "; try again when it is done");
  }
  // Moved out of the optional, so the caller alone holds the lock.
  return std::move(*lock);
}

}  // namespace vesk::restore
