// Package-relative paths → the two filter predicates. Beyond not crashing,
// a path with a hidden component must always be skipped, and a path that is
// installable without a directory prefix must be a root file name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "deploy/install_filter.h"
#include "deploy/root_install_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  static const std::set<std::string> rootFiles = deploy::rootInstallFileNames();
  std::string_view path(reinterpret_cast<const char*>(data), size);
  bool skipped = deploy::shouldSkip(path);
  bool installable = deploy::installableRelativePath(path, rootFiles);
  bool hidden = path.starts_with(".") || path.find("/.") != std::string_view::npos;
  if (hidden && !skipped) std::abort();
  if (installable && path.find('/') == std::string_view::npos &&
      !rootFiles.contains(std::string(path))) {
    std::abort();
  }
  return 0;
}
