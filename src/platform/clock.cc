/*
 * Formats system-clock time points as UTC timestamps and as local date-times, and converts text to
 * UTF-8. iso8601 underlies both the whole-second and the microsecond form. localizedDateTime tries
 * the environment's LC_TIME locale, then "C", through formatIn, which passes the locale's codeset
 * to textInUtf8, and only then formats in the process's current locale.
 */
#include "platform/clock.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::optional<std::string> textInUtf8(const std::string& text, const char* codeset) {
  // A null or empty codeset, or exactly "UTF-8", returns the text as it is without opening a
  // converter.
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "UTF-8") == 0) return text;
  iconv_t converter = iconv_open("UTF-8", codeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A copy, because iconv advances non-const char pointers through its input.
  std::string in = text;
  // Up to four output bytes per input byte plus slack; if that still runs short, iconv fails and
  // the result is none rather than cut-off text.
  std::string out(in.size() * 4 + 16, '\0');
  char* from = in.data();
  size_t fromLeft = in.size();
  char* to = out.data();
  size_t toLeft = out.size();
  size_t converted = iconv(converter, &from, &fromLeft, &to, &toLeft);
  iconv_close(converter);
  // Invalid or incomplete input, or output that would not fit, gives -1; input left unconverted
  // also counts as failure.
  if (converted == static_cast<size_t>(-1) || fromLeft != 0) return std::nullopt;
  out.resize(out.size() - toLeft);
  return out;
}

namespace {

std::optional<std::string> formatIn(const char* localeName, const struct tm& local) {
  // An empty name takes LC_TIME from the environment; the call fails when that locale is not
  // installed.
  locale_t locale = newlocale(LC_TIME_MASK, localeName, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return std::nullopt;
  char text[256];
  size_t length = strftime_l(text, sizeof text, "%x %X", &local, locale);
  // The codeset string belongs to `locale`, so it is used before freelocale below.
  std::optional<std::string> utf8 =
      textInUtf8(std::string(text, length), nl_langinfo_l(_NL_TIME_CODESET, locale));
  freelocale(locale);
  return utf8;
}

}  // namespace

std::string preciseIso8601(TimePoint when) {
  // Flooring keeps the remainder in 0 to 999999 µs. For 18:30:21.048213 the whole part is
  // "2026-12-05T18:30:21Z"; dropping its "Z" and adding ".048213Z" gives the precise form.
  std::string whole = iso8601(std::chrono::floor<std::chrono::seconds>(when));
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    when - std::chrono::floor<std::chrono::seconds>(when))
                    .count();
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
  return whole.substr(0, whole.size() - 1) + fraction + "Z";
}

std::string localizedDateTime(TimePoint when) {
  time_t seconds = std::chrono::system_clock::to_time_t(when);
  struct tm local {};
  localtime_r(&seconds, &local);
  if (std::optional<std::string> text = formatIn("", local)) return *text;
  if (std::optional<std::string> text = formatIn("C", local)) return *text;
  // Plain strftime uses the process's current locale, with no codeset conversion.
  char text[256];
  return std::string(text, strftime(text, sizeof text, "%x %X", &local));
}

}  // namespace vesk::platform
