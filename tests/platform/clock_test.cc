// The stamp names backups on disk and in the UTF-8 log and report: it is
// UTF-8 whatever the locale's character set.

#include "platform/clock.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include "platform/unicode.h"

namespace vesk::platform {
namespace {

TEST(ClockTest, TextInALocalesCharacterSetBecomesUtf8) {
  struct Case {
    std::string text;
    const char* codeset;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {"\x32\x30\x32\x36\xc4\xea\x31\x32\xd4\xc2\x31\x33\xc8\xd5\x20\x30\x36\xca\xb1\x35\x38\xb7\xd6\x33\x36\xc3\xeb", "GB18030", "2026年12月13日 06时58分36秒"},
      {"2026-12-13 06:58", "ANSI_X3.4-1968", "2026-12-13 06:58"},
      {"13.12.2026 06:58", "UTF-8", "13.12.2026 06:58"},
      // Bytes the character set does not have do not pass unconverted.
      {"\xff\xff", "GB18030", std::nullopt},
      {"x", "NO-SUCH-CHARSET", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textInUtf8(c.text, c.codeset), c.utf8) << c.codeset << " " << c.text;
  }
}

// Where the machine has a GB18030 locale (or LOCPATH leads to one).
TEST(ClockTest, TheLocalizedTimeIsUtf8InAGb18030Locale) {
  locale_t gb18030 = newlocale(LC_TIME_MASK, "zh_CN.GB18030", static_cast<locale_t>(0));
  if (gb18030 == static_cast<locale_t>(0)) GTEST_SKIP() << "no zh_CN.GB18030 locale here";
  freelocale(gb18030);
  const char* previous = getenv("LC_ALL");
  std::string kept = previous ? previous : "";
  setenv("LC_ALL", "zh_CN.GB18030", 1);
  std::string text = localizedDateTime(std::chrono::system_clock::now());
  if (previous) {
    setenv("LC_ALL", kept.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  EXPECT_TRUE(isValidUtf8(text)) << text;
  EXPECT_NE(text.find("年"), std::string::npos) << text;
}

}  // namespace
}  // namespace vesk::platform
