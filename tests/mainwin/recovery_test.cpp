// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "station.h"

namespace mainwin::testing {
namespace {

using TornEntryTest = Station;

// A rewrite cut short by a power failure: whatever fields could be read make one emergency
// line, the file is deleted and the start carries on to the log-in.
struct TornCase {
  const char* name;
  std::string entry;
  std::string event;  // the line after the name prefix
};

TEST_F(TornEntryTest, EachBecomesOneLineAndIsDeleted) {
  const TornCase cases[] = {
      {"whole", "\"bob\",\"13:30\",20,\"03-14-1996\"\r\n",
       "Emergency Logout?: 13:30 03-14-1996  Time taken(mins): 20"},
      {"no line end", "\"bob\",\"13:30\",20,\"03-14-1996\"",
       "Emergency Logout?: 13:30 03-14-1996  Time taken(mins): 20"},
      {"cut inside the date", "\"bob\",\"13:30\",20,\"03-1",
       "Emergency Logout?: 13:30   Time taken(mins): 20"},
      {"cut after the minutes", "\"bob\",\"13:30\",20",
       "Emergency Logout?: 13:30   Time taken(mins): 20"},
      {"minutes not a number", "\"bob\",\"13:30\",x,\"03-14-1996\"\r\n",
       "Emergency Logout?: 13:30 03-14-1996  Time taken(mins): 0"},
      {"minutes empty", "\"bob\",\"13:30\",,\"03-14-1996\"\r\n",
       "Emergency Logout?: 13:30 03-14-1996  Time taken(mins): 0"},
      {"cut after the time", "\"bob\",\"13:30\",",
       "Emergency Logout?: 13:30   Time taken(mins): 0"},
      {"cut inside the name", "\"bo", "Emergency Logout?:    Time taken(mins): 0"},
      {"a line end alone", "\r\n", "Emergency Logout?:    Time taken(mins): 0"},
  };
  for (const TornCase& c : cases) {
    SCOPED_TRACE(c.name);
    // start() builds the new window before its assignment destroys the old one, so the previous
    // case's window goes first and two never share the desktop.
    window.reset();
    // The comparison below expects the log to hold one line, so nothing may remain from the case
    // before.
    std::filesystem::remove(root() / "LOG.TXT");
    put("windows/data.dat", "1.1,\"\\LOG.TXT\",10,\"\"\r\n1\r\n\"bob\",\"\",\"00:00@24:00\"\r\n");
    put("windows/auto.dat", c.entry);

    Turnstile& station = start();
    EXPECT_TRUE(station.visible());
    EXPECT_FALSE(contents("windows/auto.dat")) << "the entry file is left";
    const std::string log = contents("LOG.TXT").value_or("");
    // substr(41) throws on a log shorter than 41 characters, so the test stops here first; a
    // missing log arrives as an empty string.
    ASSERT_GT(log.size(), 40u) << log;
    // The name is whole or blank: an entry cut inside it must not log bo, which matches neither
    // prefix.
    const bool named = log.rfind("\"Name: bob ", 0) == 0 || log.rfind("\"Name:  ", 0) == 0;
    EXPECT_TRUE(named) << log;
    // Skips the opening quote and forty characters of name prefix. Comparing the whole rest also
    // rules out a second line. A lost date leaves its separators: 13:30, one space, no date, two
    // spaces, hence three spaces before Time.
    EXPECT_EQ(log.substr(41), c.event + "\"\r\n");
  }
}

// The limit lies between one byte and two: the two-byte line end above is recovered, this lone
// quote is not.
TEST_F(TornEntryTest, OneByteIsNothingToRecoverAndStays) {
  put("windows/data.dat", "1.1,\"\\LOG.TXT\",10,\"\"\r\n0\r\n");
  put("windows/auto.dat", "\"");
  start();
  EXPECT_EQ(contents("windows/auto.dat"), "\"");
  EXPECT_FALSE(contents("LOG.TXT"));
  EXPECT_TRUE(desktop->warnings.empty());
}

}  // namespace
}  // namespace mainwin::testing
