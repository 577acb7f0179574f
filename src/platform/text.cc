/*
 * Builds the result from a copy of the text, replacing each match in place and resuming each
 * search just past the inserted replacement.
 */
#include "platform/text.h"

namespace vesk::platform {

std::string replacingOccurrences(std::string_view text, std::string_view from,
                                 std::string_view to) {
  std::string result(text);
  // An empty pattern matches at every position, so the loop below would never finish.
  if (from.empty()) return result;
  // Replacing "a" with "aa" in "a": the match at 0 becomes "aa", and the next search starts at 2,
  // past both letters.
  for (size_t at = result.find(from); at != std::string::npos;
       at = result.find(from, at + to.size())) {
    result.replace(at, from.size(), to);
  }
  return result;
}

}  // namespace vesk::platform
