#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "core/installer_error.h"
#include "platform/platform_error.h"

namespace vesk::source {

// The installer's errors about a package that cannot be installed as it
// stands. Each names the path or entry concerned, shown so that an empty
// or unprintable name is still visible (platform::visibleForm).

// 16: a directory of the package cannot be listed, or one of its paths is
// longer than the system accepts (`reason` ENAMETOOLONG).
core::InstallerError unreadablePackageDirectory(const std::filesystem::path& directory,
                                                std::error_code reason);
core::InstallerError unreadablePackageEntry(const std::filesystem::path& entry,
                                            std::error_code reason);

// 16: a file the install copies cannot be opened for reading.
core::InstallerError unreadablePackageFile(const std::filesystem::path& file,
                                           const platform::PlatformError& error);

// 17: a file the run reads (the manifest, a profile, the agent-skill map,
// the checksum list) is not a regular file.
core::InstallerError notARegularFile(const std::filesystem::path& file);

// 18: an entry directly under the package's agents/ or skills/ that the
// manifest does not name, by its package-relative path.
core::InstallerError unnamedPackageEntry(const std::string& relativePath);

// 19: the checksum list names a file that is missing, or whose content does
// not match, or has a line that is not "<digest>  <path>".
core::InstallerError missingListedFile(const std::string& relativePath);
core::InstallerError mismatchedListedFile(const std::string& relativePath);
core::InstallerError unreadableChecksumLine(std::size_t lineNumber);

}  // namespace vesk::source
