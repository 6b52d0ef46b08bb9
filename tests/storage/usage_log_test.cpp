// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/usage_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace storage {
namespace {

// Follows a line of the usage log from its text to the file. The tables fix the exact spacing made
// by namePrefix and by the log-in, log-out and emergency builders, whose first argument decides
// whether the name is written: rows with 1, 1.1 and 2 carry the prefix, rows with 0 and 0.1 do
// not. The remaining tests hand lines to appendLine in a temporary folder and look at the bytes,
// the failures and the permission bits.
TEST(UsageLog, NamePrefix) {
  struct Case {
    const char* name;
    std::string theName;
    std::string prefix;
  } cases[] = {
      {"empty", "", "Name:" + std::string(35, ' ')},
      {"ann", "ann", "Name: ann" + std::string(31, ' ')},
      {"33 characters", std::string(33, 'x'), "Name: " + std::string(33, 'x') + " "},
      {"34 characters", std::string(34, 'x'), "Name: " + std::string(34, 'x') + " "},
  };
  // The prefix is filled up to 40 characters but ends in at least one blank. "Name: " and 33
  // characters make 39, so one blank completes the 40; with 34 the blank is the 41st.
  for (const Case& c : cases) {
    EXPECT_EQ(namePrefix(c.theName), c.prefix) << c.name;
  }
  // With 34 characters the event follows a single space, at character 42.
  const std::string line = loginLine(1, std::string(34, 'x'), "09:15", "03-14-1996");
  EXPECT_EQ(line.find("Logged"), 41u);
}

TEST(UsageLog, Lines) {
  const std::string ann = "Name: ann" + std::string(31, ' ');
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  } cases[] = {
      {"log-in", loginLine(1, "ann", "09:15", "03-14-1996"), ann + "Logged In: 09:15 03-14-1996"},
      {"log-out", logoutLine(1.1, "ann", "10:45", "03-14-1996", "90"),
       ann + "Logged Out: 10:45 03-14-1996  Time taken(mins): 90"},
      {"emergency", emergencyLine(1, "ann", "10:15", "03-14-1996", 60),
       ann + "Emergency Logout?: 10:15 03-14-1996  Time taken(mins): 60"},
      {"open log-in", loginLine(0, "", "08:00", "03-14-1996"), "Logged In: 08:00 03-14-1996"},
      {"open emergency", emergencyLine(0.1, "ann", "17:50", "03-14-1996", 590),
       "Emergency Logout?: 17:50 03-14-1996  Time taken(mins): 590"},
      {"emergency zero", emergencyLine(0, "", "17:50", "03-14-1996", 0),
       "Emergency Logout?: 17:50 03-14-1996  Time taken(mins): 0"},
      {"emergency negative", emergencyLine(0, "", "17:50", "03-14-1996", -5),
       "Emergency Logout?: 17:50 03-14-1996  Time taken(mins):-5"},
      {"emergency fraction", emergencyLine(0, "", "17:50", "03-14-1996", 0.5),
       "Emergency Logout?: 17:50 03-14-1996  Time taken(mins): .5"},
      {"mode 2 has the prefix", loginLine(2, "bob", "09:00", "03-14-1996"),
       "Name: bob" + std::string(31, ' ') + "Logged In: 09:00 03-14-1996"},
  };
  // The emergency builder formats a number, and a minus sign takes the place of the blank before
  // it: 60 gives "(mins): 60" but -5 gives "(mins):-5".
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected) << c.name;
}

TEST(UsageLog, AppendCreatesThenKeepsWhatTheLogHolds) {
  testsupport::TempFolder dir;
  const auto log = dir / "LOG.TXT";
  ASSERT_TRUE(appendLine(log, "Logged In: 08:00 03-14-1996").ok());
  ASSERT_TRUE(appendLine(log, "Emergency Logout?: 17:50 03-14-1996  Time taken(mins): 0").ok());
  EXPECT_EQ(testsupport::readBytes(log),
            "\"Logged In: 08:00 03-14-1996\"\r\n"
            "\"Emergency Logout?: 17:50 03-14-1996  Time taken(mins): 0\"\r\n");
}

TEST(UsageLog, AppendFailsWithItsReason) {
  testsupport::TempFolder dir;
  // The folder "no" does not exist, and appendLine has to report that instead of creating it.
  Status missingFolder = appendLine(dir / "no" / "LOG.TXT", "x");
  EXPECT_FALSE(missingFolder.ok());
  EXPECT_NE(missingFolder.reason().find("LOG.TXT"), std::string::npos);
  EXPECT_FALSE(appendLine(dir.path(), "x").ok()) << "a folder";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // An ordinary open of a FIFO for writing waits until somebody reads, so a regression here would
  // show up as a test that never ends.
  EXPECT_FALSE(appendLine(dir / "fifo", "x").ok()) << "a FIFO nobody reads must not hang";
  EXPECT_FALSE(appendLine(dir / "LOG.TXT", "a \"quoted\" word").ok());
  EXPECT_FALSE(appendLine(dir / "LOG.TXT", "two\r\nlines").ok());
  // The text has to be checked before the file is opened, otherwise a refused line would leave an
  // empty log behind.
  EXPECT_EQ(dir.names().count("LOG.TXT"), 0u) << "a refused line opens nothing";
}

TEST(UsageLog, KeepsTheLogsPermissionsAndTakesTheUmaskForANewOne) {
  testsupport::TempFolder dir;
  const auto existing = dir / "shared.txt";
  testsupport::writeBytes(existing, "");
  ASSERT_EQ(::chmod(existing.c_str(), 0664), 0);
  // The umask belongs to the whole process. It is put back before the first assertion that can
  // leave the test, so later tests do not inherit 027.
  const mode_t old = ::umask(027);
  const Status a = appendLine(existing, "x");
  const Status b = appendLine(dir / "new.txt", "x");
  ::umask(old);
  ASSERT_TRUE(a.ok() && b.ok());
  struct stat st {};
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  // Writing must happen in place: a log replaced by a new file would come out as 0640 under this
  // umask.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
  // A mode of 0666 with 027 masked off leaves 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace storage
