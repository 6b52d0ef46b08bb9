// SPDX-License-Identifier: GPL-3.0-or-later
// The sums, groups and writers of the report, from small logs in memory.
#include "tools/report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "storage/usage_log.h"
#include "tools/report_text.h"

namespace tools {
namespace {

void read(Report& report, const std::vector<std::pair<std::string, std::string>>& logs) {
  for (const auto& [label, bytes] : logs) readStation(report, label, bytes);
  report.finish();
}

std::string line(const std::string& text) {
  return "\"" + text + "\"\r\n";
}
std::string in(const char* name, const char* time, const char* date) {
  return line(storage::loginLine(1, name, time, date));
}
std::string out(const char* name, const char* time, const char* date, const char* minutes) {
  return line(storage::logoutLine(1, name, time, date, minutes));
}

std::string csv(const Report& report) {
  std::ostringstream text;
  writeCsv(report, text);
  return text.str();
}

usage::Day day(const char* text) {
  usage::Day d = 0;
  EXPECT_TRUE(usage::parseDate(text, d)) << text;
  return d;
}

// ann 23:30 on Sunday 03-10 to 01:30 on Monday; bob 10:00 to 10:30 on Monday.
const std::string kMidnight =
    in("ann", "23:30", "03-10-1996") + out("ann", "01:30", "03-11-1996", "1320") +
    in("bob", "10:00", "03-11-1996") + out("bob", "10:30", "03-11-1996", "30");

TEST(Report, TimeGroupsSplitTheMinutesWhereTheyWereUsed) {
  struct Case {
    GroupBy by;
    std::string csv;
  } cases[] = {
      {GroupBy::user,
       "user,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
       "ann,1,120,0,0,0,0\r\nbob,1,30,0,0,0,0\r\n"},
      {GroupBy::day,
       "day,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
       "1996-03-10,1,30,0,0,0,0\r\n1996-03-11,1,120,0,0,0,0\r\n"},
      {GroupBy::week,
       "week,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
       "1996-W10,1,30,0,0,0,0\r\n1996-W11,1,120,0,0,0,0\r\n"},
      {GroupBy::month,
       "month,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
       "1996-03,2,150,0,0,0,0\r\n"},
      {GroupBy::hour,
       "hour,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
       "00,0,60,0,0,0,0\r\n01,0,30,0,0,0,0\r\n10,1,30,0,0,0,0\r\n23,1,30,0,0,0,0\r\n"},
      {GroupBy::station,
       "station,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n"
       "b.log,1,30,0,0,0,0\r\na.log,1,120,0,0,0,0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(groupByName(c.by)));
    Report report(c.by, std::nullopt, std::nullopt);
    // Stations keep the order they were given in, not their names' order.
    read(report,
         {{"b.log", in("bob", "10:00", "03-11-1996") + out("bob", "10:30", "03-11-1996", "30")},
          {"a.log", in("ann", "23:30", "03-10-1996") + out("ann", "01:30", "03-11-1996", "1320")}});
    EXPECT_EQ(csv(report), c.csv);
    EXPECT_EQ(report.total().minutes, 150);
    EXPECT_EQ(report.total().sessions, 2u);
  }
}

TEST(Report, DatesChooseSessionsByTheirStart) {
  struct Case {
    const char* from;
    const char* to;
    std::uint64_t sessions;
    std::int64_t minutes;
  } cases[] = {
      {nullptr, nullptr, 2, 150},
      {"1996-03-11", nullptr, 1, 30},
      {nullptr, "03-10-1996", 1, 120},
      {"1996-03-12", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from ? c.from : "-") + " " + (c.to ? c.to : "-"));
    Report report(GroupBy::user, c.from ? std::optional(day(c.from)) : std::nullopt,
                  c.to ? std::optional(day(c.to)) : std::nullopt);
    read(report, {{"a.log", kMidnight}});
    EXPECT_EQ(report.total().sessions, c.sessions);
    EXPECT_EQ(report.total().minutes, c.minutes);
  }
}

TEST(Report, OccupancyCountsStationMinutesByWeekdayAndHour) {
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  read(report,
       {{"a.log", kMidnight},
        {"b.log", in("carol", "10:15", "03-11-1996") + out("carol", "11:00", "03-11-1996", "45")}});
  const auto& o = report.occupancy();
  EXPECT_EQ(o[6][23], 30);  // Sunday 23:30 to midnight
  EXPECT_EQ(o[0][0], 60);   // Monday 00:00 to 01:00
  EXPECT_EQ(o[0][1], 30);
  EXPECT_EQ(o[0][10], 30 + 45);  // two stations in the same hour
  EXPECT_EQ(o[0][11], 0);
  const std::vector<Report::DayMinutes> days = report.dayMinutes();
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(usage::isoDate(days[0].day), "1996-03-10");
  EXPECT_EQ(days[0].minutes, 30);
  EXPECT_EQ(days[1].user, report.userNumber("ann"));
  EXPECT_EQ(days[1].minutes, 90);
}

TEST(Report, AbsurdMinutesStayInTheirTotalsWithoutSpreadingForEver) {
  Report report(GroupBy::day, std::nullopt, std::nullopt);
  read(report,
       {{"a.log", in("ann", "09:00", "03-11-1996") +
                      line(storage::emergencyLine(1, "ann", "09:10", "03-11-1996", 1e12))}});
  EXPECT_EQ(report.total().minutes, 100000000);
  std::int64_t sum = 0;
  for (const Group& g : report.groups()) sum += g.totals.minutes;
  EXPECT_EQ(sum, 100000000);
  EXPECT_LE(report.groups().size(), 32u);
}

TEST(Report, FieldsAreQuotedAndEscapedForTheirFormat) {
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  read(report,
       {{"a,\"b\".log", in("say hi, x", "09:00", "03-11-1996") +
                            out("say hi, x", "09:05", "03-11-1996", "5") +
                            in("J\xe9r\xf4me\x1b[31m", "10:00", "03-11-1996") + "\x01\xff\r\n"}});
  const std::string text = csv(report);
  EXPECT_NE(text.find("\r\n\"say hi, x\",1,5,"), std::string::npos) << text;

  std::ostringstream json;
  writeJson(report, json);
  EXPECT_NE(json.str().find("\"station\": \"a,\\\"b\\\".log\""), std::string::npos) << json.str();
  // Bytes that are not UTF-8 are read as Latin-1; control characters are escaped.
  EXPECT_NE(json.str().find("\"J\u00e9r\u00f4me\\u001b[31m\""), std::string::npos) << json.str();
  EXPECT_NE(json.str().find("\"text\": \"\\u0001\u00ff\""), std::string::npos) << json.str();

  std::ostringstream table;
  writeTable(report, table);
  EXPECT_EQ(table.str().find('\x1b'), std::string::npos) << "no terminal escapes pass through";
  EXPECT_NE(table.str().find("J\u00e9r\u00f4me\\x1B[31m"), std::string::npos) << table.str();
  EXPECT_NE(table.str().find("a,\"b\".log:4: \\x01\u00ff"), std::string::npos) << table.str();
}

TEST(Report, ManyUnreadableLinesAreCountedBeyondThoseListed) {
  std::string log;
  for (std::size_t i = 0; i < Report::kKeptListed + 3; ++i) log += "x\n";
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  read(report, {{"a.log", log}});
  EXPECT_EQ(report.unreadableLines().size(), Report::kKeptListed);
  EXPECT_EQ(report.unreadableNotListed(), 3u);
  std::ostringstream table;
  writeTable(report, table);
  EXPECT_NE(table.str().find("Unreadable lines: 5003\n"), std::string::npos);
  EXPECT_NE(table.str().find("  and 3 more\n"), std::string::npos);
}

TEST(Report, HoursText) {
  EXPECT_EQ(hoursText(0), "0:00");
  EXPECT_EQ(hoursText(310), "5:10");
  EXPECT_EQ(hoursText(6000), "100:00");
}

}  // namespace
}  // namespace tools
