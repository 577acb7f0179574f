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
  if (!platform::runningAsRoot()) return std::nullopt;
  std::optional<platform::FileOwner> owner = platform::ownerOf(home);
  if (!owner || owner->user == 0) return std::nullopt;
  return owner;
}

}  // namespace

void takeHomeOwnersIdentity(const std::filesystem::path& home) {
  std::optional<platform::FileOwner> owner = otherOwner(home);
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

std::optional<std::filesystem::path> writableLogPath(const core::ProcessValues& values) {
  if (!otherOwner(values.home)) return values.logPath;
  std::filesystem::path own = platform::userHomeDirectory(values.environment);
  std::optional<platform::FileOwner> owner = platform::ownerOf(own);
  if (!owner || owner->user != 0 || own == values.home) return std::nullopt;
  return own / values.logPath.lexically_relative(values.home);
}

}  // namespace vesk::app
