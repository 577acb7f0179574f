#pragma once

#include <chrono>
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
// that locale is not installed).
std::string localizedDateTime(TimePoint when);

}  // namespace vesk::platform
