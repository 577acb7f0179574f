/*
 * Decides whose identity a run over a home takes when the process may be root, and what follows
 * from that choice. accountTreeOwner is the core: it reads the owners of the home, ".korvo" and
 * ".korvo/accounts" and returns the non-root owner they agree on. takeHomeOwnersIdentity,
 * applicationEnvironment and logPathFor all build on it; main calls the last two before the
 * identity is taken, while the process is still root. otherOwner and writableLogPath cover a root
 * process still working in another user's home.
 */
#include "app/home_owner.h"

#include "core/installer_error.h"
#include "platform/identity.h"
#include "platform/platform_error.h"
#include "platform/process_info.h"
#include "platform/unicode.h"

namespace vesk::app {
namespace {

// The owner of `home` when it is not the root the process runs as.
std::optional<platform::FileOwner> otherOwner(const std::filesystem::path& home) {
  // A process that is not root never switches identity, so there is no other owner.
  if (!platform::runningAsRoot()) return std::nullopt;
  std::optional<platform::FileOwner> owner = platform::ownerOf(home);
  // An unreadable or root-owned home leaves the process as root.
  if (!owner || owner->user == 0) return std::nullopt;
  return owner;
}

}  // namespace

std::optional<platform::FileOwner> accountTreeOwner(const std::filesystem::path& home) {
  if (!platform::runningAsRoot()) return std::nullopt;
  std::optional<platform::FileOwner> owner = platform::ownerOf(home);
  if (!owner) return std::nullopt;
  // Order matters: only the first entry, ".korvo", may replace a root owner. Example: home owned
  // by uid 0 and ".korvo" by uid 501 makes 501 the owner, and "accounts" must then be 501's too,
  // or this throws InstallerError.
  const std::filesystem::path tree[] = {home / ".korvo", home / ".korvo" / "accounts"};
  for (const std::filesystem::path& folder : tree) {
    std::optional<platform::FileOwner> found = platform::ownerOf(folder);
    // A missing folder reads as no owner and is skipped, so a home without a tree yields the
    // home's own owner.
    if (!found || found->user == owner->user) continue;
    // Root's home may hold a user's tree: then the run is that user's.
    if (owner->user == 0 && folder == tree[0]) {
      owner = found;
      continue;
    }
    throw core::InstallerError(24, "账号目录树的所有者与上级目录不一致：" +
                                       platform::visibleForm(folder.string()));
  }
  // A tree that is root's throughout needs no switch.
  if (owner->user == 0) return std::nullopt;
  return owner;
}

void takeHomeOwnersIdentity(const std::filesystem::path& home) {
  std::optional<platform::FileOwner> owner = accountTreeOwner(home);
  if (!owner) return;
  try {
    platform::becomeUser(owner->user, owner->group);
  } catch (const platform::PlatformError&) {
    throw core::InstallerError(15, "以 root 身份运行时无法切换为主目录所有者的身份：" +
                                       platform::visibleForm(home.string()));
  }
}

core::InstallerError homeMissingError(const std::filesystem::path& home) {
  return core::InstallerError(22, "主目录不存在：" + platform::visibleForm(home.string()));
}

platform::Environment applicationEnvironment(const platform::Environment& environment,
                                             const std::filesystem::path& home) {
  std::optional<platform::FileOwner> owner;
  try {
    // A mismatched tree is ignored here; the owner stays empty and the environment is returned
    // unchanged.
    owner = accountTreeOwner(home);
  } catch (const core::InstallerError&) {
    // The run stops before anything is launched.
  }
  if (!owner) return environment;
  platform::Environment adjusted = environment;
  // The home is theirs, unless their tree stands in root's home: then
  // their own home, as the user database has it.
  std::optional<platform::FileOwner> homeOwner = platform::ownerOf(home);
  std::optional<std::filesystem::path> own;
  // The two owners differ only when a user's tree stands in root's home; if the user database has
  // no home for them, the given home is used.
  if (homeOwner && homeOwner->user != owner->user) own = platform::userHome(owner->user);
  adjusted["HOME"] = own.value_or(home).string();
  if (std::optional<std::string> name = platform::userName(owner->user)) {
    adjusted["USER"] = *name;
    adjusted["LOGNAME"] = *name;
  } else {
    adjusted.erase("USER");
    adjusted.erase("LOGNAME");
  }
  return adjusted;
}

std::filesystem::path logPathFor(const std::filesystem::path& home,
                                 const std::filesystem::path& logPath) {
  std::optional<platform::FileOwner> owner;
  try {
    owner = accountTreeOwner(home);
  } catch (const core::InstallerError&) {
    return logPath;
  }
  std::optional<platform::FileOwner> homeOwner = platform::ownerOf(home);
  if (!owner || !homeOwner || homeOwner->user == owner->user) return logPath;
  std::optional<std::filesystem::path> own = platform::userHome(owner->user);
  if (!own) return logPath;
  // Example: home /root, log /root/Library/Logs/X.log and user home /home/ann give
  // /home/ann/Library/Logs/X.log.
  return *own / logPath.lexically_relative(home);
}

platform::DesktopFileTrust desktopFileTrust(const std::filesystem::path& home) {
  if (platform::runningAsRoot()) return platform::DesktopFileTrust::rootOrSelf;
  std::optional<platform::FileOwner> owner = platform::ownerOf(home);
  // A non-root process trusts any desktop file only in a home it owns.
  if (owner && owner->user == platform::userID()) return platform::DesktopFileTrust::any;
  return platform::DesktopFileTrust::rootOrSelf;
}

std::optional<std::filesystem::path> writableLogPath(const core::ProcessValues& values) {
  if (!otherOwner(values.home)) return values.logPath;
  std::filesystem::path own = platform::userHomeDirectory(values.environment);
  std::optional<platform::FileOwner> owner = platform::ownerOf(own);
  // Root's own home must be root's and differ from the run's home; otherwise the log has nowhere
  // to go.
  if (!owner || owner->user != 0 || own == values.home) return std::nullopt;
  return own / values.logPath.lexically_relative(values.home);
}

}  // namespace vesk::app
