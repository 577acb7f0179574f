#include "source/package_location.h"

#include "core/installer_error.h"
#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "platform/process_info.h"

namespace vesk::source {

std::filesystem::path packageRootFrom(
    const std::optional<std::filesystem::path>& resources,
    const std::function<std::filesystem::path()>& currentDirectory) {
  if (resources) {
    std::filesystem::path bundled = *resources / "vesk-package";
    if (platform::fileExists(bundled / "manifest.json")) return bundled;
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

std::filesystem::path appResourcePackageURL() {
  return packageRootFrom(platform::bundleResourcesDirectory(), platform::currentDirectory);
}

}  // namespace vesk::source
