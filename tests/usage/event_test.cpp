// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/event.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/usage_log.h"

namespace usage {
namespace {

using storage::emergencyLine;
using storage::loginLine;
using storage::logoutLine;

// Builds log lines with the writers from storage and reads them back with parseText, so that a
// change on one side alone fails here. The first test compares the Event with an Expected, whose
// date is ISO text and whose time is split into hour and minute; the Event's day is turned into
// text and the two numbers into a minute of the day before comparing. The other tests feed near
// misses that must give no event, try dates in a deliberate order, and wrap a text in quotes and
// line ends for parseLine.
struct Expected {
  Kind kind;
  bool named;
  std::string name;
  std::string date;  // ISO
  int hour, minute;
  double minutes;
};

TEST(Event, TheWritersFormsReadBack) {
  // With 34 characters the prefix is 41 long, against 40 for 33 characters and for shorter names.
  // A reader that always cuts at 40 would get this one wrong.
  const std::string long34(34, 'x');
  const std::string long33(33, 'y');
  struct Case {
    const char* what;
    std::string text;
    Expected want;
  } cases[] = {
      {"log-in",
       loginLine(1, "ann", "09:15", "03-14-1996"),
       {Kind::login, true, "ann", "1996-03-14", 9, 15, 0}},
      {"log-out",
       logoutLine(1, "ann", "10:45", "03-14-1996", "90"),
       {Kind::logout, true, "ann", "1996-03-14", 10, 45, 90}},
      {"emergency",
       emergencyLine(1.1, "ann", "10:15", "03-14-1996", 60),
       {Kind::emergency, true, "ann", "1996-03-14", 10, 15, 60}},
      {"emergency, negative minutes",
       emergencyLine(1, "ann", "10:15", "03-14-1996", -5),
       {Kind::emergency, true, "ann", "1996-03-14", 10, 15, -5}},
      {"emergency, a fraction",
       emergencyLine(1, "ann", "10:15", "03-14-1996", 2.5),
       {Kind::emergency, true, "ann", "1996-03-14", 10, 15, 2.5}},
      {"open-mode log-in",
       loginLine(0, "", "08:00", "03-14-1996"),
       {Kind::login, false, "", "1996-03-14", 8, 0, 0}},
      {"open-mode log-out",
       logoutLine(0, "", "08:05", "03-14-1996", "5"),
       {Kind::logout, false, "", "1996-03-14", 8, 5, 5}},
      {"open-mode emergency",
       emergencyLine(.1, "", "17:50", "03-14-1996", 590),
       {Kind::emergency, false, "", "1996-03-14", 17, 50, 590}},
      {"empty name",
       loginLine(1, "", "09:00", "01-01-2000"),
       {Kind::login, true, "", "2000-01-01", 9, 0, 0}},
      {"name with blanks",
       logoutLine(1, "ann  marie lee", "23:59", "12-31-1999", "1439"),
       {Kind::logout, true, "ann  marie lee", "1999-12-31", 23, 59, 1439}},
      {"name of 33, prefix exactly 40",
       loginLine(1, long33, "00:00", "02-29-2024"),
       {Kind::login, true, long33, "2024-02-29", 0, 0, 0}},
      {"name of 34, prefix past 40",
       logoutLine(1, long34, "00:10", "03-01-2024", "20"),
       {Kind::logout, true, long34, "2024-03-01", 0, 10, 20}},
      {"long name with a trailing blank",
       loginLine(1, long34 + " ", "07:00", "03-01-2024"),
       {Kind::login, true, long34 + " ", "2024-03-01", 7, 0, 0}},
      {"name holding an event's words",
       loginLine(1, "Logged Out: 10:45 03-14-1996  Time taken(mins): 1", "09:00", "03-14-1996"),
       {Kind::login, true, "Logged Out: 10:45 03-14-1996  Time taken(mins): 1", "1996-03-14", 9, 0,
        0}},
      {"name holding a log-in's words",
       emergencyLine(1, "Logged In: 09:00 03-14-1996", "09:30", "03-14-1996", 30),
       {Kind::emergency, true, "Logged In: 09:00 03-14-1996", "1996-03-14", 9, 30, 30}},
      {"older log-out across midnight",
       logoutLine(1, "ann", "00:10", "03-15-1996", "1420"),
       {Kind::logout, true, "ann", "1996-03-15", 0, 10, 1420}},
  };
  // Some names contain the words of an event, even a complete one. The event at the end of the
  // line is the one that counts, and what stands before it belongs to the name.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.text);
    const std::optional<Event> event = parseText(c.text);
    // An ASSERT, because the checks below read through the optional.
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->kind, c.want.kind);
    // `named` is kept apart from an empty name: log mode 1 with "" gives a named event with no
    // characters, while mode 0 gives an event without a name.
    EXPECT_EQ(event->named, c.want.named);
    EXPECT_EQ(event->name, c.want.name);
    EXPECT_EQ(isoDate(event->day), c.want.date);
    // For 09:15 this is 9 * 60 + 15 = 555.
    EXPECT_EQ(event->minuteOfDay, c.want.hour * 60 + c.want.minute);
    // The minutes are handed on as written and not compared with the time of day: 1420 beside
    // 00:10 is accepted.
    EXPECT_EQ(event->minutes, c.want.minutes);
    EXPECT_EQ(event->text, c.text);
    // parseText sees a single text and cannot know its place in a log, so the line number stays 0.
    EXPECT_EQ(event->line, 0u);
  }
}

TEST(Event, WhatIsNotALineOfTheLog) {
  const std::string ann = "Name: ann" + std::string(31, ' ');
  // Each of these is close to a valid line or plainly not one. The blank before the minutes
  // matters: an emergency line may have ":-5", where the sign takes the blank's place, but ":60"
  // is refused. A log-out takes digits only, so its " -5" is refused too.
  const char* cases[] = {
      "",
      "hello",
      "Logged In: 09:15 03-14-1996 ",  // a blank after the event
      "Logged In: 9:15 03-14-1996",    // a short hour
      "Logged In: 24:00 03-14-1996",   // no such time on a clock
      "Logged In: 09:60 03-14-1996",
      "Logged In: 09:15 02-30-1996",                       // no such date
      "Logged In: 09:15 1996-03-14",                       // another date form
      "Logged Out: 10:45 03-14-1996  Time taken(mins): ",  // no minutes
      "Logged Out: 10:45 03-14-1996  Time taken(mins): -5",
      "Logged Out: 10:45 03-14-1996  Time taken(mins): 9a",
      "Logged Out: 10:45 03-14-1996  Time taken(mins):90",
      "Emergency Logout?: 10:15 03-14-1996  Time taken(mins):60",
      "Emergency Logout?: 10:15 03-14-1996  Time taken(mins): 1e3",
      "Emergency Logout?: 10:15 03-14-1996  Time taken(mins): .",
      "Emergency Logout?: 10:15 03-14-1996  Time taken(mins): nan",
      "Emergency Logout: 10:15 03-14-1996  Time taken(mins): 60",
      "Name: ann Logged In: 09:15 03-14-1996",  // a prefix short of 40
      "Nom: ann                                Logged In: 09:15 03-14-1996",
      "Name: ann                              xLogged In: 09:15 03-14-1996",
  };
  for (const char* text : cases) {
    // The quotes in the message make a blank at the end of the text visible.
    EXPECT_FALSE(parseText(text).has_value()) << "'" << text << "'";
  }
  // The counterpart to the refused "Name: ann Logged In: ...": the same event is accepted once the
  // prefix is padded to 40, so the padding alone makes the difference.
  EXPECT_TRUE(parseText(ann + "Logged In: 09:15 03-14-1996").has_value());
}

// The order of these calls is the point. A reader that remembers the last good date must still
// compare all ten characters before reusing it, and must not let a bad date spoil what it
// remembers.
TEST(Event, ADateIsCheckedEvenRightAfterAGoodOne) {
  ASSERT_TRUE(parseText("Logged In: 09:15 03-14-1996").has_value());
  EXPECT_FALSE(parseText("Logged In: 09:15 03-1x-1996").has_value());
  // Ten NUL bytes have the length of a date and would match a remembered date that is still blank.
  EXPECT_FALSE(parseText(std::string("Logged In: 09:15 ") + std::string(10, '\0')).has_value());
  EXPECT_FALSE(parseText("Logged In: 09:15 02-30-1996").has_value());
  const std::optional<Event> again = parseText("Logged In: 10:00 03-14-1996");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(isoDate(again->day), "1996-03-14");
  // Differs from the line before only in the day, so a date carried over by mistake would show as
  // the 14th.
  const std::optional<Event> other = parseText("Logged In: 10:00 03-15-1996");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(isoDate(other->day), "1996-03-15");
}

TEST(Event, WholeLinesWithTheirQuotesAndLineEnds) {
  const std::string text = loginLine(1, "ann", "09:15", "03-14-1996");
  struct Case {
    const char* what;
    std::string raw;
    bool ok;
  } cases[] = {
      {"CR LF", "\"" + text + "\"\r\n", true},
      {"LF", "\"" + text + "\"\n", true},
      {"no line end", "\"" + text + "\"", true},
      {"blanks after the quote", "\"" + text + "\" \t\r\n", true},
      {"no quotes", text, false},
      {"cut short, no closing quote", "\"" + text, false},
      {"a quote inside", "\"" + text.substr(0, 10) + "\"" + text.substr(10) + "\"", false},
      {"only quotes", "\"\"", false},
      {"one quote", "\"", false},
  };
  // The line end may be missing and blanks may follow the closing quote, but both quotes are
  // required. A single quote must not serve as the opening and the closing one at once, and a
  // quote inside the text makes the line unreadable.
  for (const Case& c : cases) {
    const std::optional<Event> event = parseLine(c.raw);
    EXPECT_EQ(event.has_value(), c.ok) << c.what;
    if (event) {
      // The event's text is the bare line, without its quotes, the blanks after them or the line
      // end.
      EXPECT_EQ(event->text, text) << c.what;
    }
  }
}

}  // namespace
}  // namespace usage
