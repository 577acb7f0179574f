// Environment values → trimming and the home-directory rules. Trimming must
// return a piece of its input and be idempotent; a headless home built from
// any value must be absolute and free of "." and ".." components.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  std::filesystem::path home = core::homeDirectoryFrom({{"VESK_INSTALLER_HOME", value}}, true,
                                                      "/home/user", "/work/dir");
  if (!home.is_absolute()) std::abort();
  for (const auto& part : home) {
    if (part == "." || part == "..") std::abort();
  }
  return 0;
}
