#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

// `text` with every occurrence of `from` replaced by `to`, left to right.
// The search goes on after each inserted `to`, so a replacement that holds
// `from` itself is never expanded again. Literal and case-sensitive.
std::string replacingOccurrences(std::string_view text, std::string_view from,
                                 std::string_view to);

}  // namespace vesk::platform
