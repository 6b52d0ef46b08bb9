// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/calendar.h"

#include <gtest/gtest.h>

namespace usage {
namespace {

// Takes dates through parseDate and back out as ISO dates, ISO weeks, weekdays and moments. Both
// 1996-03-14 and 03-14-1996 must give the same day, and dates outside the calendar are refused.
TEST(Calendar, DatesBothWaysAndBadOnes) {
  struct Case {
    const char* text;
    bool ok;
    const char* iso;
  } cases[] = {
      {"1996-03-14", true, "1996-03-14"},
      {"03-14-1996", true, "1996-03-14"},
      {"2024-02-29", true, "2024-02-29"},
      {"02-29-2023", false, ""},
      {"1996-13-01", false, ""},
      {"1996-00-10", false, ""},
      {"1996-3-14", false, ""},
      {"14.03.1996", false, ""},
      {"", false, ""},
      {"1970-01-01", true, "1970-01-01"},
      {"1969-12-31", true, "1969-12-31"},
      {"abcd-ef-gh", false, ""},
  };
  for (const Case& c : cases) {
    Day day = 0;
    EXPECT_EQ(parseDate(c.text, day), c.ok) << c.text;
    // A refused date promises nothing about `day`, so it is looked at only after success.
    if (c.ok) {
      EXPECT_EQ(isoDate(day), c.iso) << c.text;
    }
  }
}

TEST(Calendar, IsoWeeksAtTheYearsEdges) {
  struct Case {
    const char* date;
    const char* week;
    int weekday;  // 0 Monday
  } cases[] = {
      {"2021-01-03", "2020-W53", 6},  // Sunday, still the last week of 2020
      {"2021-01-04", "2021-W01", 0},
      {"2024-12-30", "2025-W01", 0},  // Monday of the week that holds 2025's first Thursday
      {"1996-03-14", "1996-W11", 3},
      {"2026-12-31", "2026-W53", 3},
  };
  for (const Case& c : cases) {
    Day day = 0;
    ASSERT_TRUE(parseDate(c.date, day)) << c.date;
    // A week belongs to the year that holds its Thursday. 2026-12-31 is itself a Thursday, so its
    // week stays in 2026 as W53.
    EXPECT_EQ(isoWeekText(day), c.week) << c.date;
    EXPECT_EQ(weekdayOf(day), c.weekday) << c.date;
  }
}

TEST(Calendar, MomentsBeforeNineteenSeventy) {
  Day day = 0;
  ASSERT_TRUE(parseDate("1969-12-31", day));
  // If this day counts as -1, the moment is -1440 + 1430 = -10. C++ division rounds towards zero
  // and would put that on day 0, so the split must round down.
  const Minute moment = Minute{day} * kMinutesPerDay + 23 * 60 + 50;
  EXPECT_EQ(dayOfMinute(moment), day);
  EXPECT_EQ(minuteOfDay(moment), 23 * 60 + 50);
  EXPECT_EQ(isoMoment(moment), "1969-12-31T23:50");
}

}  // namespace
}  // namespace usage
