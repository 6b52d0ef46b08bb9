// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "setup_fixture.h"
#include "storage/password.h"

namespace setupwin {
namespace {

// Moves through the users of an open settings window with Next and Previous and checks both the
// display and the table behind it. Leaving a user stores the displayed fields in that table, with
// a typed password hashed first, while the file keeps its bytes. The counter and the table share
// their numbering, so user 1 is at index 1. Both ends are covered: Previous stops at the first
// user, and Next on the last one adds a blank user until there are 100.
struct Shown {
  const char* counter;
  const char* username;
  const char* from;
  const char* tot;
};

// Reads the window through the fixture's pointer, so open() must have run before.
void expectShown(SetupTest& t, const Shown& s) {
  SetupWindow& setup = *t.setup_;
  EXPECT_EQ(t.counter(), s.counter);
  EXPECT_EQ(setup.username.text(), s.username);
  EXPECT_EQ(setup.password.text(), "");  // a stored password is never shown
  EXPECT_EQ(setup.from.text(), s.from);
  EXPECT_EQ(setup.tot.text(), s.tot);
}

TEST_F(SetupTest, PagingStoresTheDisplayAndNextOnTheLastUserAddsOne) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  click(setup.next);
  expectShown(*this, {"2 of 3", "bob", "09:00", "17:00"});
  type(setup.username, "bobby");
  type(setup.from, "10:00");
  click(setup.next);
  expectShown(*this, {"3 of 3", "cy", "00:00", "24:00"});
  // User 3 was the last, so this click raises the count as well as the position: "4 of 4".
  click(setup.next);
  expectShown(*this, {"4 of 4", "", "00:00", "24:00"});
  type(setup.username, "dan");
  // 7:30 is not among the list's full hours; it is kept as typed.
  type(setup.tot, "7:30");
  click(setup.prev);
  expectShown(*this, {"3 of 4", "cy", "00:00", "24:00"});
  click(setup.next);
  expectShown(*this, {"4 of 4", "dan", "00:00", "7:30"});
  click(setup.prev);
  click(setup.prev);
  expectShown(*this, {"2 of 4", "bobby", "10:00", "17:00"});
  EXPECT_EQ(settingsBytes(), kThreeUsers);  // nothing is written before OK
}

TEST_F(SetupTest, AnEmptyPasswordKeepsTheStoredOneAndATypedOneIsStoredHashed) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  click(setup.next);  // bob, whose password is in clear text from an older file
  click(setup.next);
  // Passing over bob with the password field empty left his clear text as it was: it was neither
  // emptied nor hashed.
  EXPECT_EQ(setup.settings().users.passwords[2], "old");

  click(setup.prev);
  type(setup.password, "n3w pass");
  // The click that leaves user 2 is what hashes and stores the typed password.
  click(setup.prev);
  // A copy, because it is compared with the table again after user 2 has been left once more.
  const std::string stored = setup.settings().users.passwords[2];
  EXPECT_TRUE(stored.starts_with(storage::kHashMarker)) << stored;
  EXPECT_TRUE(storage::checkPassword("n3w pass", stored));
  EXPECT_EQ(transcript().find("n3w pass"), std::string::npos);

  // Leaving the user again with the field empty keeps that hash: it is not hashed twice.
  click(setup.next);
  click(setup.next);
  EXPECT_EQ(setup.settings().users.passwords[2], stored);
}

// A typed text that looks like a hash is still a typed password, never taken as stored.
TEST_F(SetupTest, ATypedPasswordThatBeginsWithTheMarkerIsHashedLikeAnyOther) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  type(setup.password, "$y$j9T$typed");
  click(setup.next);
  const std::string stored = setup.settings().users.passwords[1];
  EXPECT_NE(stored, "$y$j9T$typed");
  EXPECT_TRUE(storage::checkPassword("$y$j9T$typed", stored));
}

TEST_F(SetupTest, PreviousOnTheFirstUserDoesNothing) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  type(setup.username, "edited");
  click(setup.prev);
  EXPECT_EQ(counter(), "1 of 3");
  EXPECT_EQ(setup.username.text(), "edited");
  EXPECT_EQ(setup.settings().users.names[1], "ann");  // stored later, by Next or the save
}

// From user 1 of 3, two clicks reach user 3 and the next two add users 4 and 5. Leaving the blank
// user 4 stores it with an empty name and password and the hours of a whole day.
TEST_F(SetupTest, NextTwiceOnTheLastUserAddsTwoBlankUsers) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  for (int i = 0; i < 4; ++i) click(setup.next);
  expectShown(*this, {"5 of 5", "", "00:00", "24:00"});
  const auto& users = setup.settings().users;
  EXPECT_EQ(users.names[4], "");
  EXPECT_EQ(users.passwords[4], "");
  EXPECT_EQ(users.fromTimes[4], "00:00");
  EXPECT_EQ(users.toTimes[4], "24:00");
}

TEST_F(SetupTest, InOpenModeTheButtonsChangeNothing) {
  for (const char* file : {kThreeUsers, kOpenMode}) {
    SCOPED_TRACE(file);
    writeSettings(file);
    SetupWindow& setup = open();
    click(setup.next);  // leaves user 1 before the switch when the file is per-user
    // Switches to open mode. The display and the names are recorded after this, so what the switch
    // itself changes does not count.
    click(setup.Label2);
    const std::string shown = counter() + setup.username.text() + setup.from.text();
    const auto names = setup.settings().users.names;
    // Next comes before and after Previous, so a step forward that Previous would undo is still
    // seen after the first click.
    for (platform::Control* button : {&setup.next, &setup.prev, &setup.next, &setup.next}) {
      click(*button);
      EXPECT_EQ(counter() + setup.username.text() + setup.from.text(), shown);
      EXPECT_EQ(setup.settings().users.names, names);
    }
  }
}

// A hundred users is the largest table that loads; the load test with a count of 101 falls back to
// the initial fields.
std::string fullTable() {
  std::string file = "1,\"L\",10,\"\"\r\n100\r\n";
  for (int i = 1; i <= 100; ++i) file += "\"u" + std::to_string(i) + "\",\"\",\"08:00@18:00\"\r\n";
  return file;
}

TEST_F(SetupTest, TheCountNeverPassesAHundredAndNextSaysWhy) {
  writeSettings(fullTable());
  SetupWindow& setup = open();
  // 99 clicks lead from user 1 to user 100, all inside the existing table, so none of them adds a
  // user.
  for (int i = 1; i < 100; ++i) click(setup.next);
  expectShown(*this, {"100 of 100", "u100", "08:00", "18:00"});
  type(setup.username, "last");
  click(setup.next);
  expectShown(*this, {"100 of 100", "last", "08:00", "18:00"});
  EXPECT_NE(transcript().find("box 64 \"Turnstile\" \"No more users can be added: Turnstile "
                              "holds at most 100 users.\""),
            std::string::npos)
      << transcript();
  click(setup.prev);
  expectShown(*this, {"99 of 100", "u99", "08:00", "18:00"});
  // The refused Next left the typed name on display, and it is in the table once Previous has
  // moved away from user 100.
  EXPECT_EQ(setup.settings().users.names[100], "last");
}

TEST_F(SetupTest, APasswordThatCannotBeHashedKeepsTheUserOnDisplay) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  click(setup.next);
  type(setup.username, "bobby");
  // The length is given because a string made from the literal alone would end at the NUL and hold
  // just "p".
  type(setup.password, std::string("p\0w", 3));  // a NUL would shorten it: refused
  for (platform::Control* button : {&setup.next, &setup.prev}) {
    // Emptied before the click, so the whole transcript can be compared with one message for each
    // button.
    transcript_.str("");
    click(*button);
    EXPECT_EQ(transcript(),
              "box 16 \"Turnstile\" \"The password of user 2 could not be stored. Please try "
              "again.\"\n");
    EXPECT_EQ(counter(), "2 of 3");
    EXPECT_EQ(setup.username.text(), "bobby");
    // The password has to be hashed before the other fields are stored; in the other order "bobby"
    // would be in the table while the user stays on display.
    EXPECT_EQ(setup.settings().users.names[2], "bob") << "nothing of the display was stored";
  }
}

// The file announces no users, yet the window has one on display. Next stores it as user 1 and
// counts on from there, so 0 and -2 both lead to "2 of 2" and not to a count of 1 or -1.
TEST_F(SetupTest, ACountBelowOneTreatsTheUserOnDisplayAsUserOne) {
  for (const char* count : {"0", "-2"}) {
    SCOPED_TRACE(count);
    writeSettings(std::string("1,\"L\",10,\"\"\r\n") + count + "\r\n");
    SetupWindow& setup = open();
    type(setup.username, "ann");
    click(setup.next);
    expectShown(*this, {"2 of 2", "", "00:00", "24:00"});
    EXPECT_EQ(setup.settings().users.names[1], "ann");
    click(setup.prev);
    expectShown(*this, {"1 of 2", "ann", "", ""});  // the load showed user 1's empty hours
  }
}

}  // namespace
}  // namespace setupwin
