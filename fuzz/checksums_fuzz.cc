// Checksum-list text → its entries. Whatever the text, parsing ends with the
// entries or error 19, and every entry it lets through has a digest of 64
// lowercase hexadecimal digits and a path that stays inside the package. The
// text also goes through visibleForm, whose quoted form must be valid UTF-8
// without a line break, so a message can always show it on one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/installer_error.h"
#include "deploy/package_checksums.h"
#include "platform/unicode.h"

namespace {

bool insidePackage(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    deploy::forEachListedChecksum(text, [](const deploy::ListedChecksum& entry) {
      if (entry.digest.size() != 64) std::abort();
      for (char c : entry.digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
      }
      if (!insidePackage(entry.relativePath)) std::abort();
    });
  } catch (const core::InstallerError& error) {
    if (error.code() != 19) std::abort();
  }
  std::string shown = platform::visibleForm(text);
  if (shown != text) {
    if (!platform::isValidUtf8(shown) || shown.find('\n') != std::string::npos ||
        shown.find('\r') != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
