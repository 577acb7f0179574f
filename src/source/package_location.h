#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/process_values.h"

namespace vesk::source {

// The package root: "<resources>/vesk-package" when it holds manifest.json,
// else the current directory when that holds one. Only the presence of the
// manifest counts. `currentDirectory` is asked only when the bundle surely
// holds no manifest; a current directory it cannot tell (PlatformError)
// holds none. Throws InstallerError 16 when the bundle's package cannot be
// looked into (the bundle may hold one), InstallerError 1 when neither
// holds a manifest.
std::filesystem::path packageRootFrom(
    const std::optional<std::filesystem::path>& resources,
    const std::function<std::filesystem::path()>& currentDirectory);

// packageRootFrom for this process: the running bundle's resources, as held
// at start, and the current directory.
std::filesystem::path appResourcePackageURL(const core::ProcessValues& values);

}  // namespace vesk::source
