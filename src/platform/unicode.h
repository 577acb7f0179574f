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

// True when `text` holds a character that acts on a terminal or on how
// the text around it reads instead of showing: a C0 control
// (U+0000..U+001F), DEL, a C1 control (U+0080..U+009F) or a bidirectional
// control (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069). Bytes
// that are not UTF-8 are not looked at here (see isValidUtf8).
bool holdsControlCharacters(std::string_view text);

// Whether visibleForm puts a text that shows as it is in quotes too.
enum class Quotes { whenNeeded, always };

// The one way a text from outside the program (a name on disk, a file's
// content, the environment, what a person typed, an error text quoting
// one) is shown in a log entry, a dialog, on a terminal or in the restore
// tool's output, so that a reader can tell exactly what it is and nothing in
// it acts on the screen or starts a log entry of its own. Unchanged when it
// is not empty, every character prints, it neither begins nor ends with
// white space, and `quotes` is `whenNeeded`. Otherwise it is put in double
// quotes (so "" for the empty text), with `"` and `\` escaped by a
// backslash, line feed, carriage return and tab as \n, \r, \t, other
// characters that do not print (controls, format characters such as the
// bidirectional controls, separators of lines and paragraphs, private-use,
// unassigned) as \uXXXX or \UXXXXXXXX, and bytes that are not UTF-8 as \xXX.
std::string visibleForm(std::string_view text, Quotes quotes = Quotes::whenNeeded);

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
