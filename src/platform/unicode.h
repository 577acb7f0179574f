#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

// Removes white space and line breaks from both ends: Unicode space
// separators (Zs), U+2028, U+2029, U+0009..U+000D and U+0085. Inner white
// space stays. Trimming stops at the first byte that is not valid UTF-8.
std::string trimWhitespace(std::string_view text);

// The canonically composed (NFC) form of `text`; text that is not valid UTF-8
// is returned unchanged, so it still compares by its bytes.
std::string composedForm(std::string_view text);

// `names` sorted by the code points of their composed forms (so a name the
// file system hands out decomposed sorts where its precomposed spelling
// would, and uppercase ASCII before lowercase); names of one form by their
// bytes, so the order never depends on the order they came in.
std::vector<std::string> sortedByComposedForm(std::vector<std::string> names);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// True when `text` is valid UTF-8.
bool isValidUtf8(std::string_view text);

// True when `text` holds a control character: U+0000..U+001F or U+007F.
bool holdsControlCharacters(std::string_view text);

// `text` as a message shows it so that a reader can tell exactly what it
// is: unchanged when it is not empty, every character prints, and it
// neither begins nor ends with white space. Otherwise it is put in double
// quotes (so "" for the empty text), with `"` and `\` escaped by a backslash,
// line feed, carriage return and tab as \n, \r, \t, other characters that do
// not print (controls, format characters, separators of lines and
// paragraphs, private-use, unassigned) as \uXXXX or \UXXXXXXXX, and bytes that
// are not UTF-8 as \xXX.
std::string visibleForm(std::string_view text);

// The longest start of `text` that fits in `columns` columns of a
// terminal, in whole characters, and how many columns it takes: wide
// characters (Chinese, say) take two, combining marks none. A control
// character or a byte that is not UTF-8 ends it: either could move the
// cursor or show as something else.
struct ColumnFit {
  std::string text;
  int columns = 0;
};
ColumnFit fitToColumns(std::string_view text, int columns);

}  // namespace vesk::platform
