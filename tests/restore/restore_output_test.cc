/*
 * Checks shellQuoted against a table of texts, each paired with its exact expected form: bare when
 * every character prints and needs no quoting, single-quoted otherwise, and $'...' with escapes
 * once anything that acts on a terminal or is not UTF-8 appears.
 */
#include "restore/restore_output.h"

#include <gtest/gtest.h>

namespace vesk::restore {
namespace {

TEST(ShellQuoted, PastesBackAsTheTextAndShowsOnlyWhatPrints) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "shop-1_a.b", "shop-1_a.b"},
      {"Chinese needs no quotes", "商家2", "商家2"},
      {"a blank", "商家 2", "'商家 2'"},
      {"a single quote", "it's", "'it'\\''s'"},
      {"empty", "", "''"},
      // Nothing that acts on a terminal is printed as it is.
      {"a right-to-left override", "a\u202Eb", "$'a\\u202Eb'"},
      {"a C1 control sequence introducer", "a\u009b2J", "$'a\\u009B2J'"},
      {"an escape sequence beside a quote", "a'\x1b]0;x\x07", "$'a\\'\\u001B]0;x\\u0007'"},
      {"a line feed", "a\nb", "$'a\\nb'"},
      {"a byte that is not UTF-8", "a\xff", "$'a\\xFF'"},
  };
  // Each failure is tagged with the case's name; EXPECT_EQ does not stop the loop, so one run
  // reports every row that differs.
  for (const Case& c : cases) EXPECT_EQ(shellQuoted(c.text), c.quoted) << c.name;
}

}  // namespace
}  // namespace vesk::restore
