/*
 * Implements the text helpers declared in unicode.h on top of utf8proc by walking the text one
 * code point at a time, with decodeAt reporting bytes that are not valid UTF-8 as a non-positive
 * length. Each public function treats such bytes its own way: visibleForm escapes them as \xXX,
 * validUtf8 replaces them with U+FFFD, and holdsControlCharacters skips them. Trimming and
 * fitToColumns stop at them. The white-space and printability tests here decide both what trimming
 * removes and whether visibleForm may return a text unquoted.
 */
#include "platform/unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace vesk::platform {
namespace {

// C0, DEL and C1, and the characters that reorder the text around them.
bool isControlCharacter(utf8proc_int32_t codePoint) {
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return true;
  if (codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F) return true;
  return (codePoint >= 0x202A && codePoint <= 0x202E) ||
         (codePoint >= 0x2066 && codePoint <= 0x2069);
}

bool isWhitespace(utf8proc_int32_t codePoint) {
  if (codePoint >= 0x09 && codePoint <= 0x0D) return true;
  if (codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029) return true;
  // Tab, line feed, vertical tab, form feed and carriage return are Cc, not Zs, so the explicit
  // range is needed for them; Zs covers the ordinary space and the no-break and ideographic
  // spaces.
  return utf8proc_category(codePoint) == UTF8PROC_CATEGORY_ZS;
}

const utf8proc_uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Decodes the code point at `offset`; its length in bytes, or a value <= 0
// when the bytes there are not valid UTF-8.
utf8proc_ssize_t decodeAt(std::string_view text, size_t offset, utf8proc_int32_t& codePoint) {
  // The length passed is what remains after `offset`, so utf8proc never reads past the end of the
  // view, which need not end in a null byte.
  return utf8proc_iterate(bytesOf(text.substr(offset)),
                          static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
}

// Length of the white-space run at the start of `text`.
size_t leadingWhitespace(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = decodeAt(text, offset, codePoint);
    if (length <= 0 || !isWhitespace(codePoint)) break;
    offset += static_cast<size_t>(length);
  }
  return offset;
}

// Length of the white-space run at the end of `text`, found by walking back
// to the start of each UTF-8 sequence.
size_t trailingWhitespace(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    // A UTF-8 sequence has at most four bytes, so this steps back over at most three continuation
    // bytes and never before index 0.
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    utf8proc_int32_t codePoint = 0;
    auto length = utf8proc_iterate(bytesOf(text.substr(start)),
                                   static_cast<utf8proc_ssize_t>(end - start), &codePoint);
    // Requiring the decoded length to fill exactly [start, end) rejects stray or truncated
    // sequences. For "a\x80", start steps back to the 'a', which decodes as one byte instead of
    // two, so trimming stops. U+3000 (E3 80 80) decodes as three bytes and is Zs, so it is
    // trimmed.
    if (length != static_cast<utf8proc_ssize_t>(end - start) || !isWhitespace(codePoint)) break;
    end = start;
  }
  return text.size() - end;
}

// Zs counts as printing, so an inner space stays unescaped; spaces at either end are caught
// separately by shownAsItIs.
bool prints(utf8proc_int32_t codePoint) {
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

bool shownAsItIs(std::string_view text) {
  // An empty text, or one with white space at an edge, is quoted so that a reader sees where it
  // begins and ends.
  if (text.empty() || leadingWhitespace(text) > 0 || trailingWhitespace(text) > 0) return false;
  size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = decodeAt(text, offset, codePoint);
    if (length <= 0 || !prints(codePoint)) return false;
    offset += static_cast<size_t>(length);
  }
  return true;
}

std::string hexEscape(const char* format, unsigned value) {
  // Sixteen bytes hold the longest escape, "\U" plus eight hex digits, with its null.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string visibleForm(std::string_view text, Quotes quotes) {
  if (quotes == Quotes::whenNeeded && shownAsItIs(text)) return std::string(text);
  std::string shown = "\"";
  size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = decodeAt(text, offset, codePoint);
    if (length <= 0) {
      // Each bad byte is escaped on its own and decoding resumes at the next byte, so valid text
      // after it still shows as it is.
      shown += hexEscape("\\x%02X", static_cast<unsigned char>(text[offset]));
      ++offset;
      continue;
    }
    if (codePoint == '"' || codePoint == '\\') {
      shown += '\\';
      shown += static_cast<char>(codePoint);
    } else if (codePoint == '\n') {
      shown += "\\n";
    } else if (codePoint == '\r') {
      shown += "\\r";
    } else if (codePoint == '\t') {
      shown += "\\t";
    } else if (!prints(codePoint)) {
      shown += codePoint > 0xFFFF ? hexEscape("\\U%08X", static_cast<unsigned>(codePoint))
                                  : hexEscape("\\u%04X", static_cast<unsigned>(codePoint));
    } else {
      shown.append(text.substr(offset, static_cast<size_t>(length)));
    }
    offset += static_cast<size_t>(length);
  }
  return shown + "\"";
}

std::string trimWhitespace(std::string_view text) {
  text.remove_prefix(leadingWhitespace(text));
  text.remove_suffix(trailingWhitespace(text));
  return std::string(text);
}

std::string composedForm(std::string_view text) {
  // Invalid input is returned before utf8proc_map sees it; a negative length catches any other
  // failure from the library.
  if (!isValidUtf8(text)) return std::string(text);
  utf8proc_uint8_t* composed = nullptr;
  auto length = utf8proc_map(bytesOf(text), static_cast<utf8proc_ssize_t>(text.size()), &composed,
                             static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return std::string(text);
  // utf8proc_map allocates the result with malloc, so it is released with free once copied into
  // the string.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(composed, &std::free);
  return std::string(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));
}

std::vector<std::string> sortedByComposedForm(std::vector<std::string> names) {
  // Each form computed once, not once per comparison.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) keyed.emplace_back(composedForm(name), std::move(name));
  // Pairs compare by composed form first, then by the original bytes. "e" followed by U+0301 and
  // the precomposed "é" share a key and are then ordered by their first bytes, 0x65 before 0xC3.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> sorted;
  sorted.reserve(keyed.size());
  for (auto& [composed, name] : keyed) sorted.push_back(std::move(name));
  return sorted;
}

bool isValidUtf8(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = decodeAt(text, offset, codePoint);
    if (length <= 0) return false;
    offset += static_cast<size_t>(length);
  }
  return true;
}

std::string validUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = decodeAt(text, offset, codePoint);
    if (length <= 0) {
      // One U+FFFD is written per bad byte, so "\xFF\xFE" becomes two replacement characters.
      result += "\xEF\xBF\xBD";
      ++offset;
    } else {
      result.append(text.substr(offset, static_cast<size_t>(length)));
      offset += static_cast<size_t>(length);
    }
  }
  return result;
}

bool holdsControlCharacters(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = decodeAt(text, offset, codePoint);
    if (length <= 0) {
      // Skipping a bad byte instead of stopping means a control character after it is still found.
      ++offset;
      continue;
    }
    if (isControlCharacter(codePoint)) return true;
    offset += static_cast<size_t>(length);
  }
  return false;
}

ColumnFit fitToColumns(std::string_view text, int columns) {
  ColumnFit fit;
  size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = decodeAt(text, offset, codePoint);
    if (length <= 0 || utf8proc_category(codePoint) == UTF8PROC_CATEGORY_CC) break;
    int width = utf8proc_charwidth(codePoint);
    // With 3 columns, "漢字" fits only "漢" (2 columns), because 2 + 2 exceeds 3. A zero-width
    // combining mark after a full line still fits, since adding 0 never exceeds the limit.
    if (fit.columns + width > columns) break;
    fit.columns += width;
    offset += static_cast<size_t>(length);
  }
  fit.text = std::string(text.substr(0, offset));
  return fit;
}

}  // namespace vesk::platform
