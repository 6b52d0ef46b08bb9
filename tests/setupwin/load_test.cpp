// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "setup_fixture.h"

namespace setupwin {
namespace {

// Opens the settings window over a settings file prepared beforehand, or over none, and compares
// the fields with what that file should lead to. The cases pair a file's text with the expected
// display, and one test runs through them, also checking that opening leaves the file's bytes
// alone. The file has to be in place before the window opens, since that is when it is read. Two
// further tests look behind the display, at the user table after an incomplete read and at the
// lists after a second opening.
struct LoadCase {
  const char* name;
  const char* file;  // nullptr: no settings file
  int option;        // the selected element of Option1, which has the focus
  const char* username;
  const char* from;
  const char* tot;
  const char* loclog;
  const char* savetime;
  const char* supername;
  bool messages;
  const char* counter;
};

// A file that cannot be read to its end shows the initial fields throughout: in "file ends inside
// the table" the interval 30 and the name ann were already read, yet 10 and an empty name appear.
// Hours are split at the @; without one, as in "9:00", or with nothing else, the same text goes to
// both fields. A mode of .1 or 1.1 turns the messages off, 1.5 does not.
const LoadCase kLoads[] = {
    {"no file", nullptr, 0, "", "00:00", "24:00", "\\WINDOWS\\LOG.TXT", "10", "", true, "1 of 1"},
    {"five bytes", "0,\"\",", 0, "", "00:00", "24:00", "\\WINDOWS\\LOG.TXT", "10", "", true,
     "1 of 1"},
    {"three users", kThreeUsers, 0, "ann", "08:00", "18:00", "\\WINDOWS\\LOG.TXT", "10", "ann",
     true, "1 of 3"},
    {"open mode", kOpenMode, 1, "", "08:00", "22:00", "C:\\LOGS\\USE.TXT", "5", "boss", true,
     "1 of 1"},
    {"mode 1.1", "1.1,\"L\",10,\"ann\"\r\n1\r\n\"ann\",\"\",\"08:00@18:00\"\r\n", 0, "ann", "08:00",
     "18:00", "L", "10", "ann", false, "1 of 1"},
    {"mode .1", ".1,\"L\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n", 1, "", "08:00", "22:00", "L", "10",
     "", false, "1 of 1"},
    {"mode 0.1", "0.1,\"L\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n", 1, "", "08:00", "22:00", "L",
     "10", "", false, "1 of 1"},
    {"mode 1.5 keeps messages on here",
     "1.5,\"L\",10,\"\"\r\n1\r\n\"ann\",\"\",\"08:00@18:00\"\r\n", 0, "ann", "08:00", "18:00", "L",
     "10", "", true, "1 of 1"},
    {"mode 2 is per-user here", "2,\"L\",10,\"\"\r\n1\r\n\"ann\",\"\",\"08:00@18:00\"\r\n", 0,
     "ann", "08:00", "18:00", "L", "10", "", true, "1 of 1"},
    {"file ends inside the table",
     "1.1,\"L\",30,\"ann\"\r\n3\r\n\"ann\",\"\",\"08:00@18:00\"\r\n\"bob\",", 0, "", "00:00",
     "24:00", "\\WINDOWS\\LOG.TXT", "10", "", true, "1 of 1"},
    {"user count past 100", "1,\"L\",10,\"\"\r\n101\r\n\"ann\",\"\",\"08:00@18:00\"\r\n", 0, "",
     "00:00", "24:00", "\\WINDOWS\\LOG.TXT", "10", "", true, "1 of 1"},
    {"hours shorter than five characters", "1,\"L\",10,\"\"\r\n1\r\n\"ann\",\"\",\"9:00\"\r\n", 0,
     "ann", "9:00", "9:00", "L", "10", "", true, "1 of 1"},
    {"hours of a lone @", "1,\"L\",10,\"\"\r\n1\r\n\"ann\",\"\",\"@\"\r\n", 0, "ann", "@", "@", "L",
     "10", "", true, "1 of 1"},
    {"interval not in the list", "1,\"L\",7,\"\"\r\n1\r\n\"ann\",\"\",\"08:00@18:00\"\r\n", 0,
     "ann", "08:00", "18:00", "L", "7", "", true, "1 of 1"},
};

TEST_F(SetupTest, LoadShowsWhatWasStoredOrTheInitialFields) {
  for (const LoadCase& c : kLoads) {
    SCOPED_TRACE(c.name);
    // Removed first, so that a case without a file does not find the one from the case before.
    std::filesystem::remove(settingsFile());
    if (c.file != nullptr) writeSettings(c.file);
    // An optional, so the comparison at the end also notices a file that was created where there
    // was none.
    const std::optional<std::string> before = settingsBytes();
    SetupWindow& setup = open();

    EXPECT_TRUE(setup.visible());
    EXPECT_TRUE(setup.Option1[c.option].value());
    // There are two options, and 1 - option is the other one.
    EXPECT_FALSE(setup.Option1[1 - c.option].value());
    EXPECT_EQ(setup.focus(), &setup.Option1[c.option]);
    EXPECT_EQ(setup.username.text(), c.username);
    EXPECT_EQ(setup.password.text(), "");
    EXPECT_EQ(setup.from.text(), c.from);
    EXPECT_EQ(setup.tot.text(), c.tot);
    EXPECT_EQ(setup.loclog.text(), c.loclog);
    EXPECT_EQ(setup.savetime.text(), c.savetime);
    EXPECT_EQ(setup.supername.text(), c.supername);
    EXPECT_EQ(setup.superpass.text(), "");
    EXPECT_EQ(setup.messages.value(), c.messages);
    EXPECT_EQ(counter(), c.counter);
    // The layout follows the selected option.
    EXPECT_EQ(setup.username.enabled(), c.option == 0);
    EXPECT_EQ(setup.superpass.enabled(), c.option == 1);
    // Loading never writes, and says nothing.
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(transcript().find("box "), std::string::npos) << transcript();
  }
}

TEST_F(SetupTest, ReadingThatStopsEarlyKeepsTheUsersItReadInTheTable) {
  writeSettings("1,\"L\",10,\"ann\"\r\n3\r\n\"ann\",\"\",\"08:00@18:00\"\r\n\"bob\",");
  SetupWindow& setup = open();
  // The table is filled while reading and is not cleared when the read stops, so ann is in it
  // although the display shows no user. Users are numbered from 1.
  EXPECT_EQ(setup.settings().users.names[1], "ann");
  EXPECT_EQ(setup.username.text(), "");
}

TEST_F(SetupTest, EveryOpeningFillsEachListExactlyOnce) {
  std::vector<std::string> hours;
  // Gives 25 entries, 00:00 to 24:00, with a zero in front of hours below 10.
  for (int h = 0; h <= 24; ++h) hours.push_back((h < 10 ? "0" : "") + std::to_string(h) + ":00");
  const std::vector<std::string> intervals = {"1", "2", "5", "10", "15", "30", "60"};
  // The second round is the one that matters: lists filled again without being emptied would have
  // 50 hours instead of 25.
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    SetupWindow& setup = open();
    EXPECT_EQ(setup.from.items(), hours);
    EXPECT_EQ(setup.tot.items(), hours);
    EXPECT_EQ(setup.savetime.items(), intervals);
    click(setup.cancel);
  }
}

}  // namespace
}  // namespace setupwin
