#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vesk::platform {

using TimePoint = std::chrono::system_clock::time_point;

// `when` as an internet date-time in UTC to whole seconds, e.g.
// 2026-12-05T18:30:21Z, whatever the machine's time zone.
std::string iso8601(TimePoint when);
std::string iso8601Now();

// `when` in UTC to the microsecond, e.g. 2026-12-05T18:30:21.048213Z: two
// runs in one second still come in their order.
std::string preciseIso8601(TimePoint when);

// `when` as the locale's short date and medium time in local time
// (strftime "%x %X" in the LC_TIME locale the environment names, "C" when
// that locale is not installed), always as UTF-8: text in another codeset
// (GB18030, say) is converted, or formatted in "C" when it cannot be. File
// names made of it match the UTF-8 log and report.
std::string localizedDateTime(TimePoint when);

// `text` in the character set `codeset` (an iconv name) as UTF-8; none
// when it does not convert.
std::optional<std::string> textInUtf8(const std::string& text, const char* codeset);

}  // namespace vesk::platform
