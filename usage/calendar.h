// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace usage {

// A day as the number of days since 1970-01-01, and a moment as the number of minutes since
// its midnight; the log knows no seconds and no time zone.
using Day = std::int32_t;
using Minute = std::int64_t;  // minutes since 1970-01-01 00:00

constexpr Minute kMinutesPerDay = 1440;

// The day of a valid date, or false when the date does not exist (02-30, month 13).
bool dayOf(int year, int month, int day, Day& out);

struct Civil {
  int year = 1970;
  int month = 1;
  int day = 1;
};
Civil civilOf(Day day);

inline Day dayOfMinute(Minute m) {
  return static_cast<Day>(m >= 0 ? m / kMinutesPerDay : (m - kMinutesPerDay + 1) / kMinutesPerDay);
}
inline int minuteOfDay(Minute m) {
  return static_cast<int>(m - dayOfMinute(m) * kMinutesPerDay);
}

// 0 for Monday to 6 for Sunday.
int weekdayOf(Day day);

// The ISO 8601 week: the year it belongs to and its number, 1 to 53.
struct IsoWeek {
  int year = 1970;
  int week = 1;
};
IsoWeek isoWeekOf(Day day);
// The Monday that begins a day's ISO week.
inline Day mondayOf(Day day) {
  return day - weekdayOf(day);
}

std::string isoDate(Day day);          // "1996-03-14"
std::string isoMonth(Day day);         // "1996-03"
std::string isoWeekText(Day day);      // "1996-W11"
std::string isoMoment(Minute moment);  // "1996-03-14T09:15"

// A date given as YYYY-MM-DD or MM-DD-YYYY; false when it is neither or does not exist.
bool parseDate(const std::string& text, Day& out);

}  // namespace usage
