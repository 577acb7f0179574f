// Profile text, account id and agent directory → the rendered profile.
// Input layout: three parts separated by NUL bytes. A profile without a
// placeholder, and one that is not valid UTF-8, pass through unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "deploy/package_copy.h"
#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\0');
  size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  std::string text = input.substr(0, first);
  std::string account = first == std::string::npos ? "acc" : input.substr(first + 1, second - first - 1);
  std::string directory = second == std::string::npos ? "/h/agents/a" : input.substr(second + 1);
  std::string rendered = deploy::renderProfile(text, account, directory);
  if (!platform::isValidUtf8(text)) {
    if (rendered != text) std::abort();
    return 0;
  }
  // Without any placeholder in it, a profile passes through unchanged.
  if (text.find("__KORVO_") == std::string::npos && rendered != text) std::abort();
  return 0;
}
