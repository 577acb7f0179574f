#include "source/package_location.h"

#include "core/installer_error.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "platform/process_info.h"
#include "source/package_errors.h"

namespace vesk::source {

std::filesystem::path packageRootFrom(
    const std::optional<std::filesystem::path>& resources,
    const std::function<std::filesystem::path()>& currentDirectory) {
  if (resources) {
    std::filesystem::path bundled = *resources / "vesk-package";
    std::error_code why = platform::statError(bundled / "manifest.json");
    if (!why) return bundled;
    // A bundle this run may not look into may well carry a package: a
    // manifest in the working directory, which anyone may have put there,
    // never stands in for it.
    if (why != std::errc::no_such_file_or_directory && why != std::errc::not_a_directory) {
      throw unreadablePackageDirectory(bundled, why);
    }
  }
  // Read only now: a run whose working directory has gone still finds the
  // package it carries. A working directory that cannot be read holds no
  // manifest we could find.
  std::optional<std::filesystem::path> current;
  try {
    current = currentDirectory();
  } catch (const platform::PlatformError&) {
  }
  if (current && platform::fileExists(*current / "manifest.json")) return *current;
  throw core::InstallerError(1, "安装器资源缺失：未找到 manifest.json。");
}

std::filesystem::path appResourcePackageURL(const core::ProcessValues& values) {
  return packageRootFrom(values.bundleResources, platform::currentDirectory);
}

}  // namespace vesk::source
