#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

// Removes white space and line breaks from both ends: Unicode space
// separators (Zs), U+2028, U+2029, U+0009..U+000D and U+0085. Inner white
// space stays. Trimming stops at the first byte that is not valid UTF-8.
std::string trimWhitespace(std::string_view text);

// The canonically composed (NFC) form of `text`; text that is not valid UTF-8
// is returned unchanged, so it still compares by its bytes.
std::string composedForm(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// True when `text` is valid UTF-8.
bool isValidUtf8(std::string_view text);

// True when `text` holds a control character: U+0000..U+001F or U+007F.
bool holdsControlCharacters(std::string_view text);

// `text` made safe to show on one line: every control character written as
// "\u00XX" and every byte of an invalid UTF-8 sequence as "\xXX" (upper-case
// hex); all else unchanged.
std::string printableText(std::string_view text);

}  // namespace vesk::platform
