/*
 * Parses, writes and escapes JSON with nlohmann::json. parseJson turns parser exceptions into
 * PlatformError with a shortened, visible reason, and it rejects a scalar at the top level.
 * serializeJson and writeJsonAtomically produce two-space-indented text ending in a line feed.
 * jsonStringContent escapes text by hand for callers that build a JSON string themselves.
 */
#include "platform/json_file.h"

#include <cstdio>

#include "platform/file_system.h"
#include "platform/platform_error.h"
#include "platform/unicode.h"

namespace vesk::platform {
namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the user only needs the part after it.
std::string_view readableReason(std::string_view what) {
  if (what.starts_with("[")) {
    auto end = what.find("] ");
    // Example: "[json.exception.parse_error.101] parse error at ..." keeps only "parse error at
    // ...". A message without "] " comes back whole.
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return what;
}

}  // namespace

nlohmann::json parseJson(std::string_view text, const std::filesystem::path& source) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // The reason quotes the bytes last read, which may be anything.
    throw PlatformError("parse JSON", source, visibleForm(readableReason(error.what())));
  }
  // Like the platform parser, accept only a container at the top level.
  if (!value.is_object() && !value.is_array()) {
    throw PlatformError("parse JSON", source, "the top level is neither an object nor an array");
  }
  return value;
}

std::string serializeJson(const nlohmann::json& value) {
  // Indent is 2 spaces. ensure_ascii false leaves non-ASCII UTF-8 as it is, and replace turns
  // invalid UTF-8 into U+FFFD instead of throwing.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string jsonStringContent(std::string_view value) {
  // validUtf8 runs first, so the loop sees only valid UTF-8. The bytes of multi-byte characters
  // are all 0x80 or above and pass through the default branch unchanged.
  std::string text = validUtf8(value);
  std::string result;
  result.reserve(text.size());
  for (char byte : text) {
    switch (byte) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\b':
        result += "\\b";
        break;
      case '\f':
        result += "\\f";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(byte) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(byte));
          result += escape;
        } else {
          result += byte;
        }
    }
  }
  return result;
}

void writeJsonAtomically(const std::filesystem::path& path, const nlohmann::json& value) {
  writeFileAtomically(path, serializeJson(value));
}

}  // namespace vesk::platform
