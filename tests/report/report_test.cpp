// SPDX-License-Identifier: GPL-3.0-or-later
// The sums, groups and writers of the report, from small logs in memory.
#include "tools/report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storage/usage_log.h"
#include "testing/temp_folder.h"
#include "tools/lab_rows.h"
#include "tools/report_page.h"
#include "tools/report_text.h"

namespace tools {
namespace {

// Builds reports from logs made in memory and compares their totals, groups and written text with
// expected values. This function hands the labelled logs to readStation in the order given and
// then calls finish, which has to come before a test looks at results. The small helpers below
// make log records, or return what one writer puts out for a finished report. The later tests take
// the same bytes through readStation in several parts or on several threads and require the text
// that one reading in order gives.
void read(Report& report, const std::vector<std::pair<std::string, std::string>>& logs) {
  for (const auto& [label, bytes] : logs) readStation(report, label, bytes);
  report.finish();
}

// Puts a record into the form it has in the log: double quotes around it, then CR LF. The text
// goes in as it is, with no escaping here.
std::string line(const std::string& text) {
  return "\"" + text + "\"\r\n";
}
// The number 1 goes with a named session here. hardLog passes 0 together with an empty name for
// open mode's lines.
std::string in(const char* name, const char* time, const char* date) {
  return line(storage::loginLine(1, name, time, date));
}
// `minutes` is the text that the record itself carries, and it need not agree with the two times.
// In kMidnight it is 1320, the distance between 23:30 (minute 1410 of the day) and 01:30 (minute
// 90), while the report is expected to count 120.
std::string out(const char* name, const char* time, const char* date, const char* minutes) {
  return line(storage::logoutLine(1, name, time, date, minutes));
}

std::string csv(const Report& report) {
  std::ostringstream text;
  writeCsv(report, text);
  return text.str();
}

// Takes both spellings used below, 1996-03-11 and 03-10-1996. A text that does not parse is
// recorded as a failure, but the test goes on with whatever `d` then holds.
usage::Day day(const char* text) {
  usage::Day d = 0;
  EXPECT_TRUE(usage::parseDate(text, d)) << text;
  return d;
}

// ann 23:30 on Sunday 03-10 to 01:30 on Monday; bob 10:00 to 10:30 on Monday.
const std::string kMidnight =
    in("ann", "23:30", "03-10-1996") + out("ann", "01:30", "03-11-1996", "1320") +
    in("bob", "10:00", "03-11-1996") + out("bob", "10:30", "03-11-1996", "30");

// A session is counted once, in the group where it starts, while its minutes go to the groups
// where they passed. Ann's 120 minutes become 30 on the 10th and 90 on the 11th; with bob's 30 the
// 11th has 120. By hour they are 30 at 23, 60 at 00 and 30 at 01, so the rows 00 and 01 have
// minutes but no session. Month, user and station keep her 120 together.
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
    // The totals do not depend on the grouping: 120 and 30 minutes from two sessions, whichever
    // way the rows are cut.
    EXPECT_EQ(report.total().minutes, 150);
    EXPECT_EQ(report.total().sessions, 2u);
  }
}

// A session is taken or left whole, by the day it starts. From the 11th on, ann's session is gone
// although 90 of its minutes fall on that day, which leaves bob's 30. Up to the 10th, her full 120
// count although most of them lie past the limit. The last day is included, since her session
// starts on it at 23:30.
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
    // A null date in the case becomes nullopt, which leaves that side of the range open.
    Report report(GroupBy::user, c.from ? std::optional(day(c.from)) : std::nullopt,
                  c.to ? std::optional(day(c.to)) : std::nullopt);
    read(report, {{"a.log", kMidnight}});
    EXPECT_EQ(report.total().sessions, c.sessions);
    EXPECT_EQ(report.total().minutes, c.minutes);
  }
}

// The first index is the weekday, 0 for Monday to 6 for Sunday, and the second the hour. Ann's 120
// minutes land in three cells, 30, 60 and 30, across the change of day and of week. Carol's
// session ends at exactly 11:00, so hour 11 gets nothing.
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
  // One entry for a user on a day: ann on the 10th, then ann, bob and carol on the 11th, which
  // makes four. The size is asserted because the lines below index into the vector.
  const std::vector<Report::DayMinutes> days = report.dayMinutes();
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(usage::isoDate(days[0].day), "1996-03-10");
  EXPECT_EQ(days[0].minutes, 30);
  // Entries hold a user's number instead of the name, so the name is looked up in the report
  // first.
  EXPECT_EQ(days[1].user, report.userNumber("ann"));
  EXPECT_EQ(days[1].minutes, 90);
}

// The emergency record claims 1e12 minutes. The total is held to 100000000, which is still more
// than 69000 days of 1440 minutes, so one group for each of those days would grow without use. At
// most 32 groups may come out.
TEST(Report, AbsurdMinutesStayInTheirTotalsWithoutSpreadingForEver) {
  Report report(GroupBy::day, std::nullopt, std::nullopt);
  read(report,
       {{"a.log", in("ann", "09:00", "03-11-1996") +
                      line(storage::emergencyLine(1, "ann", "09:10", "03-11-1996", 1e12))}});
  EXPECT_EQ(report.total().minutes, 100000000);
  std::int64_t sum = 0;
  // The groups must still add up to the total, so minutes beyond the days they are spread over
  // have to stay in one of the groups and may not be dropped.
  for (const Group& g : report.groups()) sum += g.totals.minutes;
  EXPECT_EQ(sum, 100000000);
  EXPECT_LE(report.groups().size(), 32u);
}

TEST(Report, FieldsAreQuotedAndEscapedForTheirFormat) {
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  // The log has four lines: a log-in and log-out of a name with a comma, a log-in with Latin-1
  // bytes and a terminal escape that has no log-out, and a line of two bytes that is no record.
  // The label has a comma and quotes of its own. Each writer below has to carry these in its own
  // notation.
  read(report,
       {{"a,\"b\".log", in("say hi, x", "09:00", "03-11-1996") +
                            out("say hi, x", "09:05", "03-11-1996", "5") +
                            in("J\xe9r\xf4me\x1b[31m", "10:00", "03-11-1996") + "\x01\xff\r\n"}});
  const std::string text = csv(report);
  // The comma in the name makes the CSV cell quoted. The leading CR LF ties the match to the start
  // of a row.
  EXPECT_NE(text.find("\r\n\"say hi, x\",1,5,"), std::string::npos) << text;

  std::ostringstream json;
  writeJson(report, json);
  // JSON escapes the quotes in the label with backslashes and leaves the comma alone.
  EXPECT_NE(json.str().find("\"station\": \"a,\\\"b\\\".log\""), std::string::npos) << json.str();
  // Bytes that are not UTF-8 are read as Latin-1; control characters are escaped.
  EXPECT_NE(json.str().find("\"J\u00e9r\u00f4me\\u001b[31m\""), std::string::npos) << json.str();
  EXPECT_NE(json.str().find("\"text\": \"\\u0001\u00ff\""), std::string::npos) << json.str();

  std::ostringstream table;
  writeTable(report, table);
  EXPECT_EQ(table.str().find('\x1b'), std::string::npos) << "no terminal escapes pass through";
  EXPECT_NE(table.str().find("J\u00e9r\u00f4me\\x1B[31m"), std::string::npos) << table.str();
  // An unreadable line is shown after its station and its line number, here 4, counted over the
  // readable lines too.
  EXPECT_NE(table.str().find("a,\"b\".log:4: \\x01\u00ff"), std::string::npos) << table.str();
}

// Three lines more than the report lists. They are counted without being kept, so the memory for
// unreadable lines has a bound while the sum stays right.
TEST(Report, ManyUnreadableLinesAreCountedBeyondThoseListed) {
  std::string log;
  for (std::size_t i = 0; i < Report::kKeptListed + 3; ++i) log += "x\n";
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  read(report, {{"a.log", log}});
  EXPECT_EQ(report.unreadableLines().size(), Report::kKeptListed);
  EXPECT_EQ(report.unreadableNotListed(), 3u);
  std::ostringstream table;
  writeTable(report, table);
  // The text holds kKeptListed + 3 as a number, so it fits a kKeptListed of 5000 and has to change
  // together with that constant.
  EXPECT_NE(table.str().find("Unreadable lines: 5003\n"), std::string::npos);
  EXPECT_NE(table.str().find("  and 3 more\n"), std::string::npos);
}

std::string table(const Report& report) {
  std::ostringstream text;
  writeTable(report, text);
  return text.str();
}

std::string page(const Report& report) {
  std::ostringstream text;
  writePage(report, text);
  return text.str();
}

// One closed session of 30 minutes, so the user's CSV row goes on with ",1,30,". The name passes
// through c_str(), and a NUL in it would end it there.
std::string session(const std::string& name) {
  return in(name.c_str(), "09:00", "03-11-1996") + out(name.c_str(), "09:30", "03-11-1996", "30");
}

// A cell that begins with =, +, -, @, a tab or a CR gets an apostrophe in front, which makes a
// spreadsheet read it as text. The guard goes on before the quoting, so it stands inside the
// quotes: =HYPERLINK(x,y) becomes "'=HYPERLINK(x,y)". Only the first character matters, and a=b
// stays as it is.
TEST(Report, CsvCellsASpreadsheetWouldTakeAsFormulasAreGuarded) {
  struct Case {
    std::string name, guarded, raw;
  } cases[] = {
      {"=1+2", "'=1+2", "=1+2"},
      {"=HYPERLINK(x,y)", "\"'=HYPERLINK(x,y)\"", "\"=HYPERLINK(x,y)\""},
      {"+1", "'+1", "+1"},
      {"-1", "'-1", "-1"},
      {"@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
      {"\tcmd", "'\tcmd", "\tcmd"},
      {"ann", "ann", "ann"},
      {"a=b", "a=b", "a=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report report(GroupBy::user, std::nullopt, std::nullopt);
    read(report, {{"a.log", session(c.name)}});
    const std::string header =
        "user,sessions,minutes,cut_short,never_closed,unmatched,still_open\r\n";
    EXPECT_EQ(csv(report), header + c.guarded + ",1,30,0,0,0,0\r\n");
    std::ostringstream raw;
    // Raw cells lose the apostrophe but keep the quoting, since a comma would otherwise still
    // split the cell.
    writeCsv(report, raw, CsvCells::raw);
    EXPECT_EQ(raw.str(), header + c.raw + ",1,30,0,0,0,0\r\n");
  }
  // A station's name, which begins with a CR here, is a cell too.
  Report report(GroupBy::station, std::nullopt, std::nullopt);
  read(report, {{"\r=1.log", session("ann")}});
  // The CR inside the cell makes it quoted as well as guarded; the tab in the cases above needs no
  // quotes.
  EXPECT_NE(csv(report).find("\r\n\"'\r=1.log\",1,30,"), std::string::npos) << csv(report);
}

TEST(Report, HiddenCharactersAreShownEscapedInTheTableAndThePage) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"bidi\u202Eevil.exe", "bidi\\u202Eevil.exe"},  // right-to-left override
      {"x\u2067y\u2069", "x\\u2067y\\u2069"},         // an isolate and its end
      {"zero\u200Bwidth", "zero\\u200Bwidth"},
      {"\uFEFFbom", "\\uFEFFbom"},
      {"next\u0085line", "next\\u0085line"},  // a C1 control
      {"tag\U000E0041", "tag\\U000E0041"},
      {"Zo\u00EB \u65E5\u672C", "Zo\u00EB \u65E5\u672C"},  // shown as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Report report(GroupBy::user, std::nullopt, std::nullopt);
    read(report, {{"a.log", session(c.name)}});
    const std::string text = table(report), html = page(report);
    // The line break before and the space after pin the match to the first column of a row, so a
    // name that came out longer or shorter would not match.
    EXPECT_NE(text.find("\n" + c.shown + " "), std::string::npos) << text;
    EXPECT_NE(html.find("<td>" + c.shown + "</td>"), std::string::npos);
    // For the name that is shown unchanged, the raw text is expected in the output, so its absence
    // is checked just for the others.
    if (c.shown != c.name) {
      EXPECT_EQ(text.find(c.name), std::string::npos);
      EXPECT_EQ(html.find(c.name), std::string::npos);
    }
  }
}

TEST(Report, ALongNameIsCutWhereItIsShownAndKeptWholeInTheData) {
  // As long as a line of the log can hold.
  const std::string name(usage::kLineLimit - 200, 'n');
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  read(report, {{"a.log", session(name) + session("bob")}});
  // The ellipsis takes the last column: kNameColumns - 1 letters and one sign fill the name's
  // width exactly.
  const std::string cut = std::string(kNameColumns - 1, 'n') + "\u2026";
  const std::string text = table(report);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Width is measured in columns, not bytes, because the ellipsis has three bytes in UTF-8 but
    // one column.
    EXPECT_LT(columns(line), 200u) << line.substr(0, 200);
  }
  EXPECT_NE(text.find("\n" + cut + "  "), std::string::npos);
  EXPECT_NE(text.find("       1       30   0:30"), std::string::npos) << "the numbers stay";
  // In the page the whole name is the cell's tooltip.
  EXPECT_NE(page(report).find("<td title=\"" + name + "\">" + cut + "</td><td class=\"n\">1</td>"),
            std::string::npos);
  // CSV and JSON are data for other programs, where a cut name could no longer be told from
  // another with the same beginning.
  EXPECT_NE(csv(report).find("\r\n" + name + ",1,30,"), std::string::npos);
  std::ostringstream json;
  writeJson(report, json);
  EXPECT_NE(json.str().find("\"" + name + "\""), std::string::npos);
}

TEST(Report, AnUnreadableLineIsKeptAsAnExcerpt) {
  // Cut where a character begins: the excerpt's end never splits "é".
  const std::string longLine = std::string(Report::kExcerpt - 1, 'x') + "\u00e9" + "yyyy";
  Report report(GroupBy::user, std::nullopt, std::nullopt);
  read(report, {{"a.log", longLine + "\nshort\n"}});
  ASSERT_EQ(report.unreadableLines().size(), 2u);
  EXPECT_EQ(report.unreadableLines()[0].text, std::string(Report::kExcerpt - 1, 'x'));
  // The flag tells a shortened excerpt from a line that is really that long. The table turns it
  // into an ellipsis, as checked below.
  EXPECT_TRUE(report.unreadableLines()[0].cut);
  EXPECT_EQ(report.unreadableLines()[1].text, "short");
  EXPECT_FALSE(report.unreadableLines()[1].cut);
  EXPECT_NE(table(report).find("a.log:1: " + std::string(Report::kExcerpt - 1, 'x') + "\u2026\n"),
            std::string::npos);

  // The lab's rows have the file's ceiling: a longer one is one unreadable line.
  Report lab(GroupBy::user, std::nullopt, std::nullopt);
  StationLines station(lab, "lab");
  // The name alone is as long as the ceiling, so the whole record is past it.
  station.line(1,
               storage::loginLine(1, std::string(usage::kLineLimit, 'n'), "09:00", "03-11-1996"));
  station.line(2, storage::loginLine(1, "ann", "09:00", "03-11-1996"));
  station.finish();
  lab.finish();
  // The overlong row opens no session and does not disturb the next one: ann's log-in still
  // counts, though nothing closes it.
  EXPECT_EQ(lab.stations()[0].counts.unreadable, 1u);
  EXPECT_EQ(lab.total().sessions, 1u);
  ASSERT_EQ(lab.unreadableLines().size(), 1u);
  // These are single-byte characters, so the cut falls exactly at the limit, unlike above.
  EXPECT_EQ(lab.unreadableLines()[0].text.size(), Report::kExcerpt);
}

// Rows go through a real pipe, once whole and once without the last two bytes. The broken stream
// must return false with a reason, yet the rows complete before the break have been handed on by
// then.
TEST(LabRows, EachRowReadsWithTheCeilingAndABrokenStreamIsAnError) {
  const std::string huge(5u << 20, 'h');
  const std::string rows =
      labRow("a", 1, "first") + labRow("a", 2, huge) + labRow("b", 7, "") + labRow("", 8, "last");
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "whole");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The 5 MiB row is far larger than a pipe holds, so writing and reading have to run at the
    // same time; on one thread the write would block for ever.
    std::thread writer([&] {
      const std::string bytes = cut ? rows.substr(0, rows.size() - 2) : rows;
      // A write to a pipe may take fewer bytes than offered, so the loop goes on from where the
      // last one stopped.
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t put = ::write(fds[1], bytes.data() + at, bytes.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(fds[1]);
    });
    std::vector<std::string> seen;
    std::string why;
    const bool read = readLabRows(
        fds[0], 100,
        [&](std::string_view station, std::int64_t seq, std::string_view text) {
          // The views are copied into a string of station, number, full size and first five
          // characters, which keeps the huge row out of a failure's message.
          seen.push_back(std::string(station) + ":" + std::to_string(seq) + ":" +
                         std::to_string(text.size()) + ":" + std::string(text.substr(0, 5)));
        },
        why);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(read, !cut);
    EXPECT_EQ(why.empty(), !cut) << why;
    // With a ceiling of 100 the huge row arrives as 101 bytes: one more than allowed, enough for
    // the receiver to see that it is too long. An empty text and an empty station are rows like
    // others.
    std::vector<std::string> expected = {"a:1:5:first", "a:2:101:hhhhh", "b:7:0:"};
    if (!cut) expected.push_back(":8:4:last");
    EXPECT_EQ(seen, expected);
  }
}

// A station's log with what makes pairing across a part's start hard: sessions open across
// it, a log-in never closed, closes with no log-in, open mode's nameless lines, emergency
// lines without a name (which close the latest log-in of any name), damaged and overlong
// lines, and more flagged sessions than are listed.
std::string hardLog(int days) {
  std::string log;
  const char* names[] = {"ann", "bob", "carol", "dave", "Maximilian Alexander Fitzgerald"};
  for (int d = 0; d < days; ++d) {
    char date[16];
    // Months of 28 days keep the dates valid: d = 30 gives 02-03-1996. After 336 days the calendar
    // starts again at 01-01, so a log of 2000 days also goes back in time, five times.
    std::snprintf(date, sizeof date, "%02d-%02d-1996", d / 28 % 12 + 1, d % 28 + 1);
    for (int i = 0; i < 12; ++i) {
      // The name moves on by one with the session and with the day, so sessions of different users
      // follow one another and one left open has others' lines after it.
      const char* name = names[(d + i) % 5];
      char from[8], to[8];
      std::snprintf(from, sizeof from, "%02d:%02d", 8 + i, (d * 7) % 60);
      std::snprintf(to, sizeof to, "%02d:%02d", 9 + i, (d * 11) % 60);
      log += in(name, from, date);
      // Counts the sessions through the whole log, modulo 17. With 12 sessions a day the shapes
      // shift from day to day: day 0 has 0 to 11, day 1 starts at 12 and reaches 0 again at its
      // sixth session.
      switch ((d * 12 + i) % 17) {
        case 0:
          break;  // never closed
        case 1:
          log += line(storage::emergencyLine(0, "", to, date, 25));  // closes the latest
          break;
        case 2:
          log += out(names[(d + i + 1) % 5], to, date, "5");  // someone else's: unmatched
          log += out(name, to, date, "60");
          break;
        case 3:
          log += line(storage::loginLine(0, "", from, date)) +
                 line(storage::logoutLine(0, "", to, date, "60"));
          break;
        case 5:
          // Closed, then open mode's session, then a nameless close with nothing open since.
          log += out(name, to, date, "60") + line(storage::loginLine(0, "", to, date)) +
                 line(storage::logoutLine(0, "", to, date, "0")) +
                 line(storage::emergencyLine(0, "", to, date, 7));
          break;
        case 4:
          // The first line has a CR in its middle that does not end it. The second ends in a bare
          // LF, and its length goes through 2000, 2001 and 2002 with the day.
          log += "damaged\rline\r\n" + std::string(2000 + d % 3, 'z') + "\n";
          log += line(storage::emergencyLine(1, name, to, date, 30));
          break;
        default:
          log += out(name, to, date, "60");
      }
    }
  }
  return log;
}

// The four outputs in one string, so a difference in a count, a list or an order that one of the
// writers shows makes the strings differ.
std::string everything(const Report& report) {
  std::ostringstream text;
  writeTable(report, text);
  writeCsv(report, text);
  writeJson(report, text);
  writePage(report, text);
  return text.str();
}

TEST(ReadInParts, TheReportIsThatOfOneReadingInOrder) {
  const std::string log = hardLog(2000);
  for (const GroupBy by : {GroupBy::user, GroupBy::day, GroupBy::hour, GroupBy::station}) {
    SCOPED_TRACE(std::string(groupByName(by)));
    Report one(by, std::nullopt, std::nullopt);
    // The reference reads in one part. The last argument is the same 1000 in the readings below,
    // so the number of parts is what differs.
    readStation(one, "a.log", log, 1, 1000);
    one.finish();
    // Without flagged sessions beyond the listed ones, the comparison would not show whether parts
    // agree on which to list and how many to count.
    ASSERT_GT(one.flaggedNotListed(), 0u);
    const std::string expected = everything(one);
    for (const std::size_t parts : {2u, 3u, 7u, 64u}) {
      SCOPED_TRACE(parts);
      Report many(by, std::nullopt, std::nullopt);
      readStation(many, "a.log", log, parts, 1000);
      many.finish();
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both very long texts on a
      // failure.
      EXPECT_TRUE(everything(many) == expected);
    }
  }
}

TEST(ReadInParts, ALargeFileIsReadOnThreadsAsInOrder) {
  testsupport::TempFolder dir;
  std::string log;
  while (log.size() < (17u << 20)) log += hardLog(300);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is opened for reading. Binary mode keeps the mix of line ends as built.
  std::ofstream(dir / "big.log", std::ios::binary) << log;
  std::string expected;
  for (const unsigned threads : {1u, 4u, 0u}) {
    SCOPED_TRACE(threads);
    usage::LogFile file;
    ASSERT_TRUE(file.open(dir / "big.log").ok());
    Report report(GroupBy::day, std::nullopt, std::nullopt);
    readStation(report, "big.log", file, threads);
    report.finish();
    // The first pass, with one thread, sets the text that the passes with 4 and 0 are compared
    // with.
    if (expected.empty()) {
      expected = everything(report);
    } else {
      EXPECT_TRUE(everything(report) == expected);
    }
  }
}

// Minutes as hours and two-digit minutes: 310 is 5 times 60 and 10. Hours do not turn into days,
// so 6000 gives 100:00.
TEST(Report, HoursText) {
  EXPECT_EQ(hoursText(0), "0:00");
  EXPECT_EQ(hoursText(310), "5:10");
  EXPECT_EQ(hoursText(6000), "100:00");
}

}  // namespace
}  // namespace tools
