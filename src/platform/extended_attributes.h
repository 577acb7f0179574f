#pragma once

// Extended attributes travel with copies as modes and times do: on the
// merchant's machine they carry tags and other metadata people care about.

#include <filesystem>

namespace vesk::platform {

// Copies every "user." extended attribute of the open file or directory `in`
// (named `from` in messages) to `out` (named `to`). A file system that keeps
// no extended attributes, on either side, is no error: there is nothing to
// copy or nowhere to put it. Throws PlatformError on any other failure.
void copyUserAttributes(int in, const std::filesystem::path& from, int out,
                        const std::filesystem::path& to);

}  // namespace vesk::platform
