// SPDX-License-Identifier: GPL-3.0-or-later
// Log fragments, each with the sessions and flags it must give.
#include "usage/sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/usage_log.h"
#include "usage/log_reader.h"

namespace usage {
namespace {

// One station's log read through the pairing; each session and unreadable line as a text.
class Reading : public EventSink, public SessionSink {
 public:
  // Everything happens here: readEvents calls event() and unreadable() on this object as it goes
  // through the bytes, and the pairing answers through session(). When the constructor returns,
  // got and counts hold the whole result.
  explicit Reading(std::string_view bytes) : pairing_(0, *this) {
    counts = readEvents(bytes, *this);
    pairing_.finish();
  }
  void event(const Event& e) override { pairing_.add(e); }
  void unreadable(std::uint64_t line, std::string_view raw) override {
    // Unreadable lines go into the same list as the sessions, so the order between the two kinds
    // is tested as well.
    got.push_back("unreadable " + std::to_string(line) + ": " + std::string(raw));
  }
  // "ann 1996-03-14T09:15 1996-03-14T10:45 90 [cut short]", "-" for a missing end.
  void session(const Session& s) override {
    // The asterisk shows that named is false, which sets an open-mode session, "(open)*", apart
    // from one of a user who is really called "(open)".
    std::string text = std::string(s.name) + (s.named ? "" : "*");
    text += " " + (s.hasStart ? isoMoment(s.start) : std::string("-"));
    text += " " + (s.hasEnd ? isoMoment(s.end) : std::string("-"));
    text += " " + std::to_string(s.minutes);
    // The order of this list fixes the order of the texts: a session with two flags reads "[cut
    // short] [unmatched]", whichever was set first.
    for (unsigned flag : {kCutShort, kNeverClosed, kUnmatched, kStillOpen}) {
      if (s.flags & flag) text += " [" + std::string(flagName(flag)) + "]";
    }
    text += " @" + std::to_string(s.startLine) + "," + std::to_string(s.endLine);
    got.push_back(text);
  }

  std::vector<std::string> got;
  ReadCounts counts;

 private:
  // Built with a reference to this object, whose session() appends to got. Keep it declared after
  // got, so that the list exists before the pairing and outlives it.
  Pairing pairing_;
};

std::string line(const std::string& text) {
  return "\"" + text + "\"\r\n";
}
// An empty name also passes 0 as the first argument, which makes an open-mode line. The case that
// needs an empty name on a per-user line calls emergencyLine itself, with 1.
std::string in(const std::string& name, const char* time, const char* date = "03-14-1996") {
  return line(storage::loginLine(name.empty() ? 0 : 1, name, time, date));
}
// The minutes are text and go into the line as given, so a case can write a count that disagrees
// with the two times, such as 1420 for a stay of 20 minutes.
std::string out(const std::string& name, const char* time, const char* minutes,
                const char* date = "03-14-1996") {
  return line(storage::logoutLine(name.empty() ? 0 : 1, name, time, date, minutes));
}
std::string cut(const std::string& name, const char* time, double minutes,
                const char* date = "03-14-1996") {
  return line(storage::emergencyLine(name.empty() ? 0 : 1, name, time, date, minutes));
}

// The minutes expected are not simply those in the log. From 23:50 to 00:10 an older log has 1420,
// the plain difference of 1430 and 10, and the session must give 1440 - 1420 = 20. A 1439 from
// 09:00 to 08:59 the next day is real and must stay.
TEST(Sessions, Fragments) {
  // As wide as the name field in the bare CR case below, where three characters and 31 blanks make
  // 34.
  const std::string longName(34, 'z');
  struct Case {
    const char* what;
    std::string log;
    // In the order in which the sink is called, which is the order in which sessions are settled
    // and not that of their log-ins.
    std::vector<std::string> want;
  } cases[] = {
      {"a log-in and its log-out",
       in("ann", "09:15") + out("ann", "10:45", "90"),
       {"ann 1996-03-14T09:15 1996-03-14T10:45 90 @1,2"}},
      {"same minute",
       in("ann", "09:15") + out("ann", "09:15", "0"),
       {"ann 1996-03-14T09:15 1996-03-14T09:15 0 @1,2"}},
      {"across midnight, as now written",
       in("ann", "23:50") + out("ann", "00:10", "20", "03-15-1996"),
       {"ann 1996-03-14T23:50 1996-03-15T00:10 20 @1,2"}},
      {"across midnight, an older log's 1420",
       in("ann", "23:50") + out("ann", "00:10", "1420", "03-15-1996"),
       {"ann 1996-03-14T23:50 1996-03-15T00:10 20 @1,2"}},
      {"across the year's end",
       in("bob", "23:00", "12-31-1999") + out("bob", "01:30", "150", "01-01-2000"),
       {"bob 1999-12-31T23:00 2000-01-01T01:30 150 @1,2"}},
      {"a day less a minute",
       in("ann", "09:00") + out("ann", "08:59", "1439", "03-15-1996"),
       {"ann 1996-03-14T09:00 1996-03-15T08:59 1439 @1,2"}},
      {"a clock set back counts 0",
       in("ann", "10:00") + out("ann", "09:00", "0"),
       {"ann 1996-03-14T10:00 1996-03-14T09:00 0 @1,2"}},
      {"emergency closes with its own minutes",
       in("ann", "09:15") + cut("ann", "10:15", 60),
       {"ann 1996-03-14T09:15 1996-03-14T10:15 60 [cut short] @1,2"}},
      {"emergency after midnight, minutes from the entry file",
       in("ann", "23:30") + cut("ann", "00:20", 50, "03-15-1996"),
       {"ann 1996-03-14T23:30 1996-03-15T00:20 50 [cut short] @1,2"}},
      {"open mode, older: log-in and emergency only",
       in("", "08:00") + cut("", "17:50", 590) + in("", "08:00", "03-15-1996"),
       {"(open)* 1996-03-14T08:00 1996-03-14T17:50 590 [cut short] @1,2",
        "(open)* 1996-03-15T08:00 - 0 [still open] @3,0"}},
      {"open mode with log-outs",
       in("", "08:00") + out("", "08:05", "5"),
       {"(open)* 1996-03-14T08:00 1996-03-14T08:05 5 @1,2"}},
      {"a log-in followed by a log-in is never closed",
       in("ann", "09:00") + in("bob", "10:00") + out("bob", "11:00", "60"),
       {"bob 1996-03-14T10:00 1996-03-14T11:00 60 @2,3",
        "ann 1996-03-14T09:00 - 0 [never closed] @1,0"}},
      {"the same name twice",
       in("ann", "09:00") + in("ann", "10:00") + out("ann", "10:30", "30"),
       {"ann 1996-03-14T09:00 - 0 [never closed] @1,0",
        "ann 1996-03-14T10:00 1996-03-14T10:30 30 @2,3"}},
      {"a log-out without a log-in",
       out("ann", "10:45", "90"),
       {"ann - 1996-03-14T10:45 90 [unmatched] @0,1"}},
      {"an emergency line without a log-in",
       cut("ann", "10:45", 30),
       {"ann - 1996-03-14T10:45 30 [cut short] [unmatched] @0,1"}},
      {"a log-out of another name is unmatched",
       in("ann", "09:00") + out("bob", "10:00", "60") + out("ann", "10:30", "90"),
       {"bob - 1996-03-14T10:00 60 [unmatched] @0,2",
        "ann 1996-03-14T09:00 1996-03-14T10:30 90 @1,3"}},
      {"a shared log pairs each person's lines",
       in("ann", "09:00") + in("bob", "09:10") + out("ann", "09:30", "30") +
           out("bob", "10:10", "60"),
       {"ann 1996-03-14T09:00 1996-03-14T09:30 30 @1,3",
        "bob 1996-03-14T09:10 1996-03-14T10:10 60 @2,4"}},
      {"per-user log-in closed by an open-mode start-up's emergency line",
       in("ann", "09:00") + cut("", "09:40", 40),
       {"ann 1996-03-14T09:00 1996-03-14T09:40 40 [cut short] @1,2"}},
      {"open-mode log-in closed by a per-user start-up's emergency line (empty name)",
       in("", "09:00") + line(storage::emergencyLine(1, "", "09:20", "03-14-1996", 20)),
       {"(open)* 1996-03-14T09:00 1996-03-14T09:20 20 [cut short] @1,2"}},
      {"long names and blanks",
       in(longName, "09:00") + in("ann lee", "09:05") + out(longName, "09:30", "30") +
           out("ann lee", "10:05", "60"),
       {longName + " 1996-03-14T09:00 1996-03-14T09:30 30 @1,3",
        "ann lee 1996-03-14T09:05 1996-03-14T10:05 60 @2,4"}},
      {"LF only and no final line break",
       "\"" + storage::loginLine(1, "ann", "09:15", "03-14-1996") + "\"\n\"" +
           storage::logoutLine(1, "ann", "10:45", "03-14-1996", "90") + "\"",
       {"ann 1996-03-14T09:15 1996-03-14T10:45 90 @1,2"}},
      {"bare CR line ends",
       "\"" + storage::loginLine(1, "ann", "09:15", "03-14-1996") + "\"\r\"" +
           storage::logoutLine(1, "ann", "10:45", "03-14-1996", "90") + "\"\r",
       {"ann 1996-03-14T09:15 1996-03-14T10:45 90 @1,2"}},
      {"unreadable lines keep their numbers and do not break a pairing",
       in("ann", "09:15") + "garbage\r\n" + "\r\n" +
           "\"Name: ann                               Logged Out: 10:4" + "\r\n" +
           out("ann", "10:45", "90"),
       {"unreadable 2: garbage", "unreadable 3: ",
        "unreadable 4: \"Name: ann                               Logged Out: 10:4",
        "ann 1996-03-14T09:15 1996-03-14T10:45 90 @1,5"}},
      {"a killed station's unfinished line, then the next one on a fresh line",
       "\"Name: ann                               Logg\r\n" + in("bob", "09:00"),
       {"unreadable 1: \"Name: ann                               Logg",
        "bob 1996-03-14T09:00 - 0 [still open] @2,0"}},
      {"a bare CR inside what looks like a name ends a line there",
       "\"Name: a\rb" + std::string(31, ' ') + "Logged In: 09:15 03-14-1996\"\r\n",
       {"unreadable 1: \"Name: a",
        "unreadable 2: b" + std::string(31, ' ') + "Logged In: 09:15 03-14-1996\""}},
      {"empty log", "", {}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows each case that fails, and the
  // trace puts the case's own words beside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading reading(c.log);
    EXPECT_EQ(reading.got, c.want);
  }
}

TEST(Sessions, ManyNamesAtOnceEachPairTheirOwn) {
  // More open log-ins than the name table first holds, closed in the reverse order.
  std::string log;
  for (int i = 0; i < 300; ++i) log += in("user" + std::to_string(i), "09:00");
  for (int i = 299; i >= 0; --i) log += out("user" + std::to_string(i), "09:30", "30");
  const Reading reading(log);
  // An ASSERT, because the loop below indexes 300 entries and must not run on a shorter list.
  ASSERT_EQ(reading.got.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    const std::string name = "user" + std::to_string(299 - i);
    // Sessions arrive in the order of their log-outs. For i = 0 that is user299 with "@300,301",
    // for i = 299 it is user0 with "@1,600".
    EXPECT_EQ(reading.got[i], name + " 1996-03-14T09:00 1996-03-14T09:30 30 @" +
                                  std::to_string(300 - i) + "," + std::to_string(301 + i));
  }
}

TEST(Sessions, CountsOfALog) {
  // Four lines with mixed ends. The last is empty and still counts, as a line and as unreadable,
  // next to the "x".
  const Reading reading(in("ann", "09:15") + "x\n" + out("ann", "10:45", "90") + "\n");
  EXPECT_EQ(reading.counts.lines, 4u);
  EXPECT_EQ(reading.counts.events, 2u);
  EXPECT_EQ(reading.counts.unreadable, 2u);
}

TEST(Sessions, AbsurdMinutesAreBounded) {
  EXPECT_EQ(countedMinutes(-5), 0);
  // A half rounds up.
  EXPECT_EQ(countedMinutes(2.5), 3);
  // Far beyond what an integer type holds, so the bound has to be applied while the value is still
  // a double. Converting first would be undefined.
  EXPECT_EQ(countedMinutes(1e300), 100000000);
  EXPECT_EQ(countedMinutes(0), 0);
}

}  // namespace
}  // namespace usage
