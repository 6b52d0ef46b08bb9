// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/calendar.h"

#include <chrono>
#include <cstdio>

namespace usage {

namespace {

namespace chr = std::chrono;

// The caller must make sure that the text reaches from + count. A sign or a space is refused like
// a letter.
bool digits(const std::string& text, size_t from, size_t count, int& value) {
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// Counts days from 1970-01-01, which is day 0. A date that does not exist, such as 2023-02-29,
// gives false and leaves out unchanged.
bool dayOf(int year, int month, int day, Day& out) {
  const chr::year_month_day date{chr::year(year), chr::month(static_cast<unsigned>(month)),
                                 chr::day(static_cast<unsigned>(day))};
  if (month < 1 || day < 1 || !date.ok()) return false;
  out = static_cast<Day>(chr::sys_days(date).time_since_epoch().count());
  return true;
}

Civil civilOf(Day day) {
  const chr::year_month_day date{chr::sys_days(chr::days(day))};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

// Monday is 0 and Sunday 6. The first + 7 is for days before 1970, whose remainder is negative:
// day -1 gives -1 + 7 + 3 = 9, so 2, a Wednesday.
int weekdayOf(Day day) {
  // 1970-01-01 was a Thursday.
  return ((day % 7) + 7 + 3) % 7;
}

IsoWeek isoWeekOf(Day day) {
  // The week belongs to the year that holds its Thursday.
  const Day thursday = mondayOf(day) + 3;
  const int year = civilOf(thursday).year;
  Day january1 = 0;
  dayOf(year, 1, 1, january1);
  // For Friday 2021-01-01 the Thursday is 2020-12-31, 365 days after January 1: 365 / 7 + 1 makes
  // it week 53 of 2020.
  return {year, (thursday - january1) / 7 + 1};
}

std::string isoDate(Day day) {
  const Civil c = civilOf(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
  return text;
}

std::string isoMonth(Day day) {
  return isoDate(day).substr(0, 7);
}

std::string isoWeekText(Day day) {
  const IsoWeek w = isoWeekOf(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-W%02d", w.year, w.week);
  return text;
}

std::string isoMoment(Minute moment) {
  const int m = minuteOfDay(moment);
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d", m / 60, m % 60);
  return isoDate(dayOfMinute(moment)) + text;
}

bool parseDate(const std::string& text, Day& out) {
  int year = 0, month = 0, day = 0;
  // Has to come first, since the tests below index fixed positions.
  if (text.size() != 10) return false;
  if (text[4] == '-' && text[7] == '-') {
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day))
      return false;
  } else if (text[2] == '-' && text[5] == '-') {
    if (!digits(text, 0, 2, month) || !digits(text, 3, 2, day) || !digits(text, 6, 4, year))
      return false;
  } else {
    return false;
  }
  // The digits may still name no real day: 15-03-2024 is read as month 15 and refused here.
  return dayOf(year, month, day, out);
}

}  // namespace usage
