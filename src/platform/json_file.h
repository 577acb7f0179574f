#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vesk::platform {

// Parses JSON text read from `source` (named in the error). Throws
// PlatformError with the parser's reason on a syntax error, an empty text or
// a bare scalar at the top level.
nlohmann::json parseJson(std::string_view text, const std::filesystem::path& source);

// Pretty-printed JSON with object keys in ascending order at every level.
// Invalid UTF-8 inside strings is written as U+FFFD rather than failing.
std::string serializeJson(const nlohmann::json& value);

// `value` as it must stand between the quotes of a JSON string: '"' and '\'
// escaped with a backslash, control characters U+0000..U+001F as \n, \t or
// \u00XX, and bytes that are not UTF-8 (which JSON text cannot
// hold) replaced by U+FFFD. Text without any of these comes back unchanged.
std::string jsonStringContent(std::string_view value);

// Writes serializeJson(value) to `path` atomically.
void writeJsonAtomically(const std::filesystem::path& path, const nlohmann::json& value);

}  // namespace vesk::platform
