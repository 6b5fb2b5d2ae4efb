/*
 * Converts the expiry line of the server info between text and seconds since 1970 UTC, and decides
 * whether it has passed. ExpiryOf finds and reads the line, and HasExpired compares the result
 * with a time the caller passes in, such as that of SecondsNow. ExpiresText writes a time in the
 * form ReadExpiresTime reads.
 */
#include "update/site/info_expiry.h"

#include <chrono>
#include <cstdio>

namespace update {

namespace {

// The digits of text[at, at + count) as a number; nullopt when one is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

// The exact length is tested first, which keeps the fixed indexes here and in Digits inside the
// text.
std::optional<std::uint64_t> ReadExpiresTime(std::string_view text) {
  // 2027-01-16T00:00:00Z
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2),
             hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Years before 1970 would give a negative day count, which the unsigned sum below cannot hold. A
  // leap second, written as 60, is refused.
  if (*year < 1970 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Catches days the month does not have, such as 2027-02-30.
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  // 1970-01-02T01:00:00Z is one day and one hour: 86400 + 3600 = 90000.
  return static_cast<std::uint64_t>(days) * 86400u + static_cast<std::uint64_t>(*hour) * 3600u +
         static_cast<std::uint64_t>(*minute) * 60u + static_cast<std::uint64_t>(*second);
}

std::uint64_t SecondsNow() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

std::string ExpiresText(std::uint64_t time) {
  const std::chrono::sys_days days{std::chrono::days(static_cast<long>(time / 86400))};
  const std::chrono::year_month_day date(days);
  // For 90061 this is 3661, printed as 01:01:01 on 1970-01-02.
  const std::uint64_t inDay = time % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                static_cast<unsigned>(inDay % 60));
  return text;
}

InfoExpiry ExpiryOf(const ServerInfoList& info) {
  InfoExpiry expiry;
  const std::optional<std::string> line = info.Find(kExpiresName);
  if (!line) return expiry;
  // Set even when the time does not read, so that HasExpired can treat an unreadable line as
  // expired and a missing one as no limit.
  expiry.present = true;
  expiry.time = ReadExpiresTime(*line);
  return expiry;
}

bool HasExpired(const InfoExpiry& expiry, std::uint64_t now) {
  if (!expiry.present) return false;
  if (!expiry.time) return true;
  // The last second of the grace period still counts as valid.
  return now > *expiry.time + kExpiryGraceSeconds;
}

}  // namespace update
