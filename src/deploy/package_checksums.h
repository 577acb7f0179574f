#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/progress.h"

namespace vesk::deploy {

// Where a package lists the SHA-256 digests of its files, relative to its root.
inline constexpr std::string_view kChecksumList = "checksums/SHA256SUMS";

struct ListedChecksum {
  std::string digest;        // 64 lowercase hexadecimal digits
  std::string relativePath;  // "/"-separated below the package root
};

// Calls `each` for every entry of a checksum list, in order, in the format
// sha256sum writes: per line a
// digest, a space, a space or "*", and the path; a line starting with "\"
// has "\\", "\n" and "\r" escaped in its path. Empty lines are passed over,
// a line ending in CR LF is read without the CR, and a leading "./" is
// dropped from a path. Throws InstallerError 19 naming the first line that
// is not of this form, or whose path leaves the package (absolute, or with
// a ".." component); the entries before it have been passed on.
void forEachListedChecksum(std::string_view text,
                           const std::function<void(const ListedChecksum&)>& each);

// All entries of a checksum list at once, as forEachListedChecksum reads them.
std::vector<ListedChecksum> parseChecksumList(std::string_view text);

// Checks every file the package's checksum list names against its digest,
// when the package has such a list; files it does not name are not looked
// at. `verified` (when given) hears each package-relative path that
// matched, `hashed` (when given) the bytes of the files as they are read.
// Throws InstallerError 19 for a missing or differing file or a
// malformed list, 17 when the list or a listed file is not a regular file
// (a link included), 16 when a listed file cannot be read, 20 when an
// interruption is noted between two files. Reads the package only, each
// file streamed.
void verifyPackageChecksums(const std::filesystem::path& packageURL,
                            const std::function<void(const std::string&)>& verified = {},
                            const platform::Advance& hashed = {});

}  // namespace vesk::deploy
