#include "platform/clock.h"

#include <locale.h>
#include <time.h>

#include <cstdio>

namespace vesk::platform {

std::string iso8601(TimePoint when) {
  time_t seconds = std::chrono::system_clock::to_time_t(when);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[32];
  size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

std::string iso8601Now() { return iso8601(std::chrono::system_clock::now()); }

std::string preciseIso8601(TimePoint when) {
  std::string whole = iso8601(std::chrono::floor<std::chrono::seconds>(when));
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    when - std::chrono::floor<std::chrono::seconds>(when))
                    .count();
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
  return whole.substr(0, whole.size() - 1) + fraction + "Z";
}

std::string localizedDateTime(TimePoint when) {
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  time_t seconds = std::chrono::system_clock::to_time_t(when);
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[256];
  size_t length = locale != static_cast<locale_t>(0)
                      ? strftime_l(text, sizeof text, "%x %X", &local, locale)
                      : strftime(text, sizeof text, "%x %X", &local);
  if (locale != static_cast<locale_t>(0)) freelocale(locale);
  return std::string(text, length);
}

}  // namespace vesk::platform
