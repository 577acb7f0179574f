#pragma once

#include <filesystem>
#include <optional>

namespace vesk::source {

// The package root: "<resources>/vesk-package" when it holds manifest.json,
// else `currentDirectory` when that holds one. Only the presence of the
// manifest counts. Throws InstallerError 1 when neither does.
std::filesystem::path packageRootFrom(const std::optional<std::filesystem::path>& resources,
                                      const std::filesystem::path& currentDirectory);

// packageRootFrom for this process: the running bundle's resources and the
// current directory.
std::filesystem::path appResourcePackageURL();

}  // namespace vesk::source
