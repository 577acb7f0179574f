#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/directory.h"
#include "platform/file_system.h"

namespace vesk::platform {

struct ItemSize {
  std::int64_t files = 0;
  std::uint64_t bytes = 0;
};

// The regular files copyItem would copy from `path`, and their bytes: the
// file itself, or every regular file at any depth below a directory,
// hidden ones included, links below never followed. When `path` itself is
// a link, `top` says whether what it points to counts. Never throws: what
// cannot be read counts nothing, and nothing at `path` is an empty size.
ItemSize itemSize(const fs::path& path, TopLink top);

// The same for entry `name` of `directory`, reached through its descriptor:
// a link there or below is never followed and counts nothing. What cannot
// be read counts nothing; never throws.
ItemSize itemSizeIn(const Directory& directory, std::string_view name);

}  // namespace vesk::platform
