// Environment values → trimming and the home-directory rules. Trimming must
// return a piece of its input and be idempotent; a headless home built from
// any value must be absolute and free of ".", ".." and empty components.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/process_values.h"
#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string value(reinterpret_cast<const char*>(data), size);
  std::string trimmed = platform::trimWhitespace(value);
  if (value.find(trimmed) == std::string::npos) std::abort();
  if (platform::trimWhitespace(trimmed) != trimmed) std::abort();
  platform::composedForm(value);
  if (!platform::isValidUtf8(platform::validUtf8(value))) std::abort();

  if (value.find('\0') != std::string::npos) return 0;  // an environment value never holds NUL
  for (const auto& currentDirectory : {std::optional<std::filesystem::path>("/work/dir"),
                                       std::optional<std::filesystem::path>()}) {
    core::HomeDirectory home = core::homeDirectoryFrom({{"VESK_INSTALLER_HOME", value}}, true,
                                                       "/home/user", currentDirectory);
    if (!home.path.is_absolute()) std::abort();
    for (const auto& part : home.path) {
      if (part == "." || part == ".." || part.empty()) std::abort();
    }
    // Only a relative value without a working directory leaves the home
    // unknown, and then the user's home stands in.
    if (home.unresolved && (currentDirectory || home.path != "/home/user")) std::abort();
  }
  return 0;
}
