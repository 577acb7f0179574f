/*
 * When the process runs as root, refuses an account directory owned by any user other than root by
 * throwing InstallerError 24 with its path shown visibly.
 */
#include "source/account_owner.h"

#include <optional>

#include "core/installer_error.h"
#include "platform/identity.h"
#include "platform/unicode.h"

namespace vesk::source {

void checkAccountOwner(const std::filesystem::path& account) {
  if (!platform::runningAsRoot()) return;
  // When no owner can be read, the check passes.
  std::optional<platform::FileOwner> owner = platform::ownerOf(account);
  if (owner && owner->user != 0) {
    throw core::InstallerError(24, "账号目录树的所有者与上级目录不一致：" +
                                       platform::visibleForm(account.string()));
  }
}

}  // namespace vesk::source
