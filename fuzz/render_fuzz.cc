// Profile text, account id and agent directory → the rendered profile.
// Input layout: three parts separated by NUL bytes. A profile without a
// placeholder, and one that is not valid UTF-8, pass through unchanged; a
// profile that was JSON before rendering is JSON after it, whatever the
// values hold; values with nothing to escape are inserted as they are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "deploy/package_copy.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace {

bool needsEscaping(const std::string& value) {
  return !vesk::platform::isValidUtf8(value) || value.find_first_of("\"\\") != std::string::npos ||
         std::any_of(value.begin(), value.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) < 0x20; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\0');
  size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  std::string text = input.substr(0, first);
  std::string account =
      first == std::string::npos ? "acc" : input.substr(first + 1, second - first - 1);
  std::string directory = second == std::string::npos ? "/h/agents/a" : input.substr(second + 1);
  std::string rendered = deploy::renderProfile(text, account, directory);
  if (!platform::isValidUtf8(text)) {
    if (rendered != text) std::abort();
    return 0;
  }
  // Without any placeholder in it, a profile passes through unchanged.
  if (text.find("__KORVO_") == std::string::npos && rendered != text) std::abort();
  if (nlohmann::json::accept(text) && !nlohmann::json::accept(rendered)) std::abort();
  if (!needsEscaping(account) && !needsEscaping(directory)) {
    std::string verbatim = platform::replacingOccurrences(
        platform::replacingOccurrences(text, deploy::kAccountPlaceholder, account),
        deploy::kAgentDirectoryPlaceholder, directory);
    if (rendered != verbatim) std::abort();
  }
  return 0;
}
