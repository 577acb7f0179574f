/*
 * Checks the text helpers for names and terminal output: trimming Unicode white space, composing
 * to one normal form and sorting by it, repairing and testing UTF-8, finding control characters,
 * quoting text so anything unprintable shows as an escape, and cutting text to a number of
 * terminal columns. Each test is a table of inputs and expected outputs. A failure carries the
 * case name, or the visible form of the input.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::platform {
namespace {

TEST(UnicodeTest, TrimsTheWhitespaceAndNewlineClassAtBothEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  // C0 blanks, Zs spaces, NEL and the line and paragraph separators count as white space, but
  // U+200B does not. An invalid byte at either end stops trimming there, keeping the blanks inside
  // it.
  const Case cases[] = {
      {"ascii blanks and controls", " \t\n\v\f\racc 1\r\n ", "acc 1"},
      {"ideographic and no-break spaces (Zs)", "\u3000\u00a0acc\u2003\u202f", "acc"},
      {"line and paragraph separators, NEL", "\u2028\u0085acc\u2029", "acc"},
      {"inner white space stays", "  a \u3000 b  ", "a \u3000 b"},
      {"only white space", " \u3000\n", ""},
      {"zero-width space is not white space", "\u200bacc", "\u200bacc"},
      {"invalid UTF-8 stops trimming", " \xff acc \xfe ", "\xff acc \xfe"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trimWhitespace(c.text), c.trimmed) << c.name;
}

TEST(UnicodeTest, ComposedFormMakesDecomposedNamesEqual) {
  // The e with a combining acute becomes the single precomposed é; bytes that are not UTF-8 come
  // back unchanged.
  EXPECT_EQ(composedForm("Cafe\u0301"), "Caf\u00e9");
  EXPECT_EQ(composedForm("\u304b\u3099"), "\u304c");  // か + dakuten = が
  EXPECT_EQ(composedForm("bad\xff"), "bad\xff");
}

TEST(UnicodeTest, NamesSortByTheirComposedFormsThenByTheirBytes) {
  // A decomposed name sorts where its composed spelling would; uppercase
  // ASCII before lowercase; two spellings of one form by their bytes, so
  // the order never depends on the order they came in.
  const std::vector<std::string> sorted = {"Caf\u00e9x", "Cafe\u0301y", "Zeta", "alpha", "\u304c"};
  // Composed forms compare by bytes: 'Z' (0x5A) comes before 'a' (0x61), and the three-byte が
  // comes after all ASCII. 'Caféx' and the decomposed 'Caféy' first differ at x and y.
  std::vector<std::string> shuffled = {"\u304c", "Cafe\u0301y", "alpha", "Caf\u00e9x", "Zeta"};
  EXPECT_EQ(sortedByComposedForm(shuffled), sorted);
  // Both compose to 'Café', so the tie falls to raw bytes. The decomposed one has 'e' (0x65) where
  // the other has 0xC3, so it comes first whichever order they arrive in.
  const std::vector<std::string> spellings = {"Caf\u00e9", "Cafe\u0301"};
  const std::vector<std::string> bytewise = {"Cafe\u0301", "Caf\u00e9"};
  EXPECT_EQ(sortedByComposedForm(spellings), bytewise);
  EXPECT_EQ(sortedByComposedForm(bytewise), bytewise);
}

TEST(UnicodeTest, InvalidSequencesBecomeReplacementCharacters) {
  // The lone 0xFF becomes one U+FFFD. 0xC3 alone is a lead byte without its continuation, so the
  // text is invalid.
  EXPECT_EQ(validUtf8("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(validUtf8("商家"), "商家");
  EXPECT_TRUE(isValidUtf8("商家"));
  EXPECT_FALSE(isValidUtf8("\xc3"));
}

TEST(UnicodeTest, ControlCharactersAreFoundAnywhere) {
  // C0, DEL, C1 and the bidirectional controls: each acts on a terminal or
  // on how the text beside it reads.
  for (const std::string& text :
       {std::string("a\nb"), std::string("\r"), std::string("\0", 1), std::string("x\x1b[2J"),
        std::string("\x7f"), std::string("\u0085 is C1"), std::string("a\u009b31m"),
        std::string("商家\u202Egpj.exe"), std::string("\u202A"), std::string("a\u2066b\u2069"),
        std::string("\u200E"), std::string("\u200F"), std::string("\u061C"),
        std::string("\xff after a bad byte \x1b")}) {
    // The visible form keeps a failure message readable, where the raw input would act on the
    // test's own output.
    EXPECT_TRUE(holdsControlCharacters(text)) << visibleForm(text);
  }
  // None of these counts: printable text with no-break space, U+200B, the paragraph separator,
  // U+2070 and U+2065, and invalid bytes with no control after them.
  for (std::string_view text : {"商家 1 \"a\\b\" \u00a0", "", "\u00a0\u00a1 next to C1",
                                "\u200B zero-width space", "\u2029", "\u2070\u2065", "\xff\xfe"}) {
    EXPECT_FALSE(holdsControlCharacters(text)) << visibleForm(text);
  }
}

TEST(UnicodeTest, VisibleFormQuotesOnlyWhatWouldNotShow) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"printable text stays as it is", "商家 agent-1 \"x\"", "商家 agent-1 \"x\""},
      {"empty", "", "\"\""},
      {"leading blank", " a", "\" a\""},
      {"trailing ideographic space", "a\u3000", "\"a\u3000\""},
      {"carriage return", "a\rb", "\"a\\rb\""},
      {"DEL and a C1 control", "a\x7f\u0085", "\"a\\u007F\\u0085\""},
      {"line separator", "a\u2028b", "\"a\\u2028b\""},
      {"format character beyond the first plane", "a\U000E0001", "\"a\\U000E0001\""},
      {"private use", "\uE000", "\"\\uE000\""},
      {"a truncated sequence", "商\xe5\x95", "\"商\\xE5\\x95\""},
      {"a title sequence",
       "a\x1b]0;pwned\x07"
       "b",
       "\"a\\u001B]0;pwned\\u0007b\""},
      {"a C1 control sequence introducer", "a\u009b2J", "\"a\\u009B2J\""},
      {"bidirectional controls", "\u202Eexe.\u2066x\u2069\u200E\u200F\u061C",
       "\"\\u202Eexe.\\u2066x\\u2069\\u200E\\u200F\\u061C\""},
      {"a forged log entry", "0\n[2026-01-01T00:00:00Z] VESK whitelist backup: ",
       "\"0\\n[2026-01-01T00:00:00Z] VESK whitelist backup: \""},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleForm(c.text), c.shown) << c.name;
}

TEST(UnicodeTest, VisibleFormCanAlwaysQuote) {
  EXPECT_EQ(visibleForm("/home/商家 a", Quotes::always), "\"/home/商家 a\"");
  // With quoting forced, the quote and backslash are escaped; text that would be quoted anyway
  // comes out the same.
  EXPECT_EQ(visibleForm("a\"b\\c", Quotes::always), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(visibleForm("", Quotes::always), "\"\"");
  EXPECT_EQ(visibleForm("a\nb", Quotes::always), visibleForm("a\nb"));
}

TEST(UnicodeTest, TextIsFittedToTerminalColumnsInWholeCharacters) {
  struct Case {
    const char* name;
    std::string text;
    int columns;
    std::string fitted;
    int taken;
  };
  // ASCII takes 1 column, these CJK characters 2 and a combining mark 0. The fit stops at a
  // control or a non-UTF-8 byte. '正在安装' in 7 columns keeps three characters, 6 columns, because
  // the fourth would need 2 more.
  const Case cases[] = {
      {"ascii", "abc", 2, "ab", 2},
      {"Chinese takes two columns each", "正在安装", 7, "正在安", 6},
      {"a combining mark takes none", "Cafe\u0301!", 5, "Cafe\u0301!", 5},
      {"a control character ends it", "a\rb", 10, "a", 1},
      {"so does a byte that is not UTF-8",
       "a\xff"
       "b",
       10, "a", 1},
      {"no room", "正", 1, "", 0},
  };
  for (const Case& c : cases) {
    // fit.columns is the width actually taken, which is below the limit when a wide character does
    // not fit.
    ColumnFit fit = fitToColumns(c.text, c.columns);
    EXPECT_EQ(fit.text, c.fitted) << c.name;
    EXPECT_EQ(fit.columns, c.taken) << c.name;
  }
}

}  // namespace
}  // namespace vesk::platform
