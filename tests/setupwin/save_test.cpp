// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include "setup_fixture.h"
#include "storage/entry_file.h"
#include "storage/password.h"
#include "storage/settings_file.h"

namespace setupwin {
namespace {

using Lines = std::vector<std::string>;

// Drives the setup window through OK, Cancel and Browse and compares the settings file, the
// message boxes and the visibility of both windows with what is expected. Stored values are
// written before open(), which loads them; edits and clicks follow. A save that succeeds closes
// the setup window and shows the main one, while a refused save leaves the window open and the
// file as it was. Table tests run all rows in one fixture, so each row rewrites the file, opens a
// new window and hides the main window again at its end.
const char* const kPlainUsers =
    "1,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"\r\n"
    "2\r\n"
    "\"ann\",\"\",\"08:00@18:00\"\r\n"
    "\"bob\",\"\",\"00:00@24:00\"\r\n";

// The main window as a first run leaves it: hidden until the setup window is done.
class SaveTest : public SetupTest {
 protected:
  // The main window starts hidden so that visible() turning true later shows that closing the
  // setup window brought it up.
  SaveTest() {
    main_.load();
    main_.hide();
  }
  // Looks at the two windows and not at the file, so it holds after Cancel as well; tests check
  // the bytes separately. It needs an earlier open(), as setup_ is null until then.
  bool savedAndClosed() const { return setup_->closed() && main_.visible(); }
};

struct ModeCase {
  const char* name;
  int option;
  bool messages;
  const char* file;
};

TEST_F(SaveTest, OkWritesTheModeWithTheMessagesFlag) {
  // The first field of the file carries both settings. Per-user mode gives 1 and open mode 0, and
  // switching the messages off adds a tenth: 1.1 and .1, the latter without a leading zero.
  const ModeCase cases[] = {
      {"per-user, messages", 0, true, kPlainUsers},
      {"per-user, no messages", 0, false,
       "1.1,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"\r\n2\r\n\"ann\",\"\",\"08:00@18:00\"\r\n"
       "\"bob\",\"\",\"00:00@24:00\"\r\n"},
      {"open, messages", 1, true,
       "0,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"\r\n\"08:00@18:00\",\"\"\r\n"},
      {"open, no messages", 1, false,
       ".1,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"\r\n\"08:00@18:00\",\"\"\r\n"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This file has no passwords, and an empty one is written back empty, so the whole result can
    // be compared byte for byte.
    writeSettings(kPlainUsers);
    SetupWindow& setup = open();
    if (c.option == 1) click(setup.Label2);
    // The file starts with 1, so the box is ticked after loading and one click clears it.
    if (!c.messages) click(setup.messages);
    click(setup.ok);
    EXPECT_TRUE(savedAndClosed());
    EXPECT_EQ(settingsBytes(), c.file);
    // The save has just shown the main window; left visible, it would let the next row pass
    // without being shown again.
    main_.hide();
  }
}

TEST_F(SaveTest, TheRestartMessageComesBeforeTheMainWindowShows) {
  SetupWindow& setup = open();
  // Drops what was logged while opening, so both searches below see only what the click on OK
  // causes.
  transcript_.str("");
  click(setup.ok);
  const std::string seen = transcript();
  const size_t box = seen.find(
      "box 4160 \"Load Turnstile again\" \"Load Turnstile again to start with these settings.\"");
  const size_t shown = seen.find("show turnstile");
  ASSERT_NE(box, std::string::npos) << seen;
  // npos is the largest size_t, so without this check a main window that is never shown would
  // still satisfy box < shown.
  ASSERT_NE(shown, std::string::npos) << seen;
  EXPECT_LT(box, shown);
  EXPECT_TRUE(savedAndClosed());
  // No settings before: the window's initial fields are what is written.
  EXPECT_EQ(settingsBytes(),
            "1,\"\\WINDOWS\\LOG.TXT\",10,\"\"\r\n1\r\n\"\",\"\",\"00:00@24:00\"\r\n");
}

TEST_F(SaveTest, ANewPasswordForUserTwoIsStoredHashedAndTheOthersStayAsTheyWere) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  click(setup.next);
  type(setup.password, "s3cret");
  click(setup.ok);
  ASSERT_TRUE(savedAndClosed());
  const Lines lines = settingsLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "1,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"");
  EXPECT_EQ(lines[1], "3");
  EXPECT_EQ(lines[2], "\"ann\",\"\",\"08:00@18:00\"");
  const std::string prefix = "\"bob\",\"";
  ASSERT_TRUE(lines[3].starts_with(prefix + std::string(storage::kHashMarker))) << lines[3];
  // The hash lies between the prefix and the last separator. The prefix "bob"," is 7 characters
  // long, and rfind gives the position of the quote that ends the hash, so that position less 7 is
  // the length of the hash.
  const std::string stored =
      lines[3].substr(prefix.size(), lines[3].rfind("\",\"") - prefix.size());
  EXPECT_TRUE(storage::checkPassword("s3cret", stored));
  EXPECT_TRUE(lines[3].ends_with("\",\"09:00@17:00\""));
  EXPECT_EQ(lines[4], "\"cy\",\"\",\"00:00@24:00\"");
  // The clear text must reach neither the log of the desktop nor the file, whatever form the
  // stored password takes.
  EXPECT_EQ(transcript().find("s3cret"), std::string::npos);
  EXPECT_EQ(settingsBytes()->find("s3cret"), std::string::npos);
}

TEST_F(SaveTest, AClearTextPasswordFromAnOlderFileIsWrittenHashedAndStillMatches) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  // Nothing is edited here: pressing OK is enough to turn the stored clear text of user 2 into a
  // hash, even though user 1 is the one on display.
  click(setup.ok);
  const std::optional<storage::Settings> read = storage::readForMain(settingsFile());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(storage::isHashed(read->users.passwords[2]));
  EXPECT_TRUE(storage::checkPassword("old", read->users.passwords[2]));
}

TEST_F(SaveTest, AnAddedUserLeftBlankIsWrittenBlankWithTheWholeDay) {
  writeSettings(kPlainUsers);
  SetupWindow& setup = open();
  click(setup.next);
  // The first click goes to user 2, the last in the file; this one steps past the end, which adds
  // user 3 and raises the written count from 2 to 3.
  click(setup.next);
  click(setup.ok);
  EXPECT_EQ(settingsLines(),
            (Lines{"1,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"", "3", "\"ann\",\"\",\"08:00@18:00\"",
                   "\"bob\",\"\",\"00:00@24:00\"", "\"\",\"\",\"00:00@24:00\""}));
}

struct FieldCase {
  const char* name;
  Act edit;
  // The whole expected file, line by line, so an edit that also disturbs another field fails the
  // row.
  Lines lines;
};

TEST_F(SaveTest, FieldsAreWrittenAsTyped) {
  const FieldCase cases[] = {
      {"interval 15",
       [](SetupTest& t, SetupWindow& s) { t.type(s.savetime, "15"); },
       {"1,\"L\",15,\"\"", "1", "\"a\",\"\",\"08:00@18:00\""}},
      {"interval that is no number",
       [](SetupTest& t, SetupWindow& s) { t.type(s.savetime, "abc"); },
       {"1,\"L\",0,\"\"", "1", "\"a\",\"\",\"08:00@18:00\""}},
      {"hours as typed",
       [](SetupTest& t, SetupWindow& s) {
         // Hours are not brought into a common form: 8:00 is written without a leading zero.
         t.type(s.from, "8:00");
         t.type(s.tot, "17:00");
       },
       {"1,\"L\",10,\"\"", "1", "\"a\",\"\",\"8:00@17:00\""}},
      {"names and paths with commas and spaces",
       [](SetupTest& t, SetupWindow& s) {
         t.type(s.username, " a, b ");
         t.type(s.supername, "x,y");
         t.type(s.loclog, "C:\\MY LOGS\\a,b.txt");
       },
       {"1,\"C:\\MY LOGS\\a,b.txt\",10,\"x,y\"", "1", "\" a, b \",\"\",\"08:00@18:00\""}},
      {"open mode hours",
       [](SetupTest& t, SetupWindow& s) {
         // The same two fields that held the hours of user 1 now give the one range for everybody,
         // so the file shrinks to two lines.
         t.click(s.Option1[1]);
         t.type(s.from, "07:00");
         t.type(s.tot, "19:30");
       },
       {"0,\"L\",10,\"\"", "\"07:00@19:30\",\"\""}},
      {"per-user mode ignores the supervisor password",
       [](SetupTest& t, SetupWindow& s) {
         // The supervisor password is enabled in open mode only, so the row switches there to type
         // it and then back. What was typed must leave no trace in the file.
         t.click(s.Label2);
         t.type(s.superpass, "unused");
         t.click(s.Label1);
       },
       {"1,\"L\",10,\"\"", "1", "\"a\",\"\",\"08:00@18:00\""}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings("1,\"L\",10,\"\"\r\n1\r\n\"a\",\"\",\"08:00@18:00\"\r\n");
    SetupWindow& setup = open();
    c.edit(*this, setup);
    click(setup.ok);
    EXPECT_TRUE(savedAndClosed());
    EXPECT_EQ(settingsLines(), c.lines);
  }
}

// Takes the password out of the second line of an open-mode file, which must have the form
// "hours","password". For "08:00@22:00","secret" the separator is found at 12, so the password
// starts at 15; the line has 22 characters, and 22 - 1 - 15 leaves 6, which drops the closing
// quote. With fewer than two lines, at() throws.
std::string openModePassword(const Lines& lines) {
  const std::string& line = lines.at(1);
  const size_t start = line.find("\",\"") + 3;
  return line.substr(start, line.size() - 1 - start);
}

TEST_F(SaveTest, OpenModeKeepsTheStoredSupervisorPasswordUnlessANewOneIsTyped) {
  writeSettings(kOpenMode);
  open();
  // The password field is left alone, so the clear text "secret" from the file has to survive the
  // save in hashed form.
  click(setup_->ok);
  Lines lines = settingsLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0,\"C:\\LOGS\\USE.TXT\",5,\"boss\"");
  EXPECT_TRUE(lines[1].starts_with("\"08:00@22:00\",\"$y$")) << lines[1];
  const std::string kept = openModePassword(lines);
  EXPECT_TRUE(storage::checkPassword("secret", kept));

  // Each further open() replaces the window and loads what the round before has saved, so the
  // three rounds depend on their order.
  open();
  type(setup_->superpass, "fresh one");
  click(setup_->ok);
  lines = settingsLines();
  const std::string fresh = openModePassword(lines);
  EXPECT_TRUE(storage::checkPassword("fresh one", fresh));
  // Checked as well as the match above, so that a stored value which accepts both passwords would
  // fail.
  EXPECT_FALSE(storage::checkPassword("secret", fresh));
  EXPECT_EQ(transcript().find("fresh one"), std::string::npos);

  open();  // the hash read at load is written back unchanged
  click(setup_->ok);
  // Equal strings show that a value which is already a hash is not hashed a second time, which
  // would lock the supervisor out.
  EXPECT_EQ(openModePassword(settingsLines()), fresh);
}

TEST_F(SaveTest, SavingInOpenModeDropsTheUserTable) {
  writeSettings(kPlainUsers);
  SetupWindow& setup = open();
  click(setup.Option1[1]);
  click(setup.ok);
  EXPECT_EQ(settingsLines().size(), 2u);
  const std::optional<storage::Settings> read = storage::readForMain(settingsFile());
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(storage::perUserForMain(read->mode));
  // Slot 0 holds the open-mode hours, as users count from 1. They are the hours of user 1, which
  // were on display when the mode was switched.
  EXPECT_EQ(read->users.fromTimes[0], "08:00");
  EXPECT_EQ(read->users.toTimes[0], "18:00");
}

TEST_F(SaveTest, ACountBelowOneSavesTheUserOnDisplayAsUserOne) {
  // The count is 0 and no user lines follow, yet the window still shows one user that can be
  // edited; saving must raise the count to 1 and write that user.
  writeSettings("1,\"L\",10,\"\"\r\n0\r\n");
  SetupWindow& setup = open();
  type(setup.username, "ann");
  type(setup.from, "08:00");
  type(setup.tot, "18:00");
  click(setup.ok);
  EXPECT_EQ(settingsLines(), (Lines{"1,\"L\",10,\"\"", "1", "\"ann\",\"\",\"08:00@18:00\""}));
}

TEST_F(SaveTest, CancelShowsTheMainWindowAndWritesNothing) {
  writeSettings(kThreeUsers);
  SetupWindow& setup = open();
  type(setup.username, "changed");
  // Leaving user 1 moves the typed name from the text box into the settings the window holds, so
  // Cancel has to discard more than the fields on display.
  click(setup.next);
  click(setup.Label2);
  type(setup.superpass, "x");
  click(setup.cancel);
  EXPECT_TRUE(savedAndClosed());
  EXPECT_EQ(settingsBytes(), kThreeUsers);
  EXPECT_EQ(transcript().find("box "), std::string::npos);
}

TEST_F(SaveTest, BrowsePutsTheChosenFileIntoTheLogPathAndACancelLeavesIt) {
  SetupWindow& setup = open();
  desktop_.queueAnswer("C:\\LOGS\\STATION.TXT");
  click(setup.browse);
  EXPECT_EQ(setup.loclog.text(), "C:\\LOGS\\STATION.TXT");
  EXPECT_NE(transcript().find("open \"Location and filename of log file\" \"All Files(*.*)|*.*\" "
                              "\"log.txt\" 2048"),
            std::string::npos)
      << transcript();
  // An empty answer stands for a person who cancels the dialog; the path chosen before has to
  // stay.
  desktop_.queueAnswer(std::nullopt);
  click(setup.browse);
  EXPECT_EQ(setup.loclog.text(), "C:\\LOGS\\STATION.TXT");
  EXPECT_FALSE(setup.closed());
  EXPECT_FALSE(std::filesystem::exists(settingsFile()));  // nothing is written until OK
}

// A name as long as the station's records hold, and one byte more; the same in two-byte
// letters, as the bound counts bytes.
const std::string kLongest(storage::kMaxNameBytes, 'n');
// Must stay below kLongest, because objects in one source file are initialised in the order of
// their definition.
const std::string kOver = kLongest + "n";
// Adds whole letters, so an odd size is rounded up. With the bound of 4096, asking for 4096 gives
// 2048 letters in exactly 4096 bytes, and asking for 4097 gives 2049 letters in 4098 bytes. A
// check that counted letters would let both through.
std::string twoByteLetters(std::size_t bytes) {
  std::string name;
  while (name.size() < bytes) name += "\xc3\xa9";
  return name;
}

struct RefusalCase {
  const char* name;
  Act edit;
  const char* message;
};

TEST_F(SaveTest, AValueTheFileCannotHoldIsRefusedAndNothingIsLost) {
  const RefusalCase cases[] = {
      {"quote in the name of user 2, not on display",
       [](SetupTest& t, SetupWindow& s) {
         // Goes to user 2, spoils the name and moves on to user 3. The save must look through all
         // users and not just the fields on display, and the message must name the right one.
         t.click(s.next);
         t.type(s.username, "b\"ob");
         t.click(s.next);
       },
       "Nothing was saved. A double quote or a line break cannot be stored in the user name of "
       "user 2."},
      {"line break in the hours of user 1",
       [](SetupTest& t, SetupWindow& s) { t.type(s.tot, "18:00\n"); },
       "Nothing was saved. A double quote or a line break cannot be stored in the allowed hours "
       "of user 1."},
      {"carriage return in the log path",
       [](SetupTest& t, SetupWindow& s) { t.type(s.loclog, "C:\\LOG\r.TXT"); },
       "Nothing was saved. A double quote or a line break cannot be stored in the path of the "
       "log file."},
      {"quote in the supervisor name",
       [](SetupTest& t, SetupWindow& s) { t.type(s.supername, "\"boss\""); },
       "Nothing was saved. A double quote or a line break cannot be stored in the supervisor "
       "name."},
      {"quote in the open-mode hours",
       [](SetupTest& t, SetupWindow& s) {
         // In open mode the hours belong to no single user, so the message gives no user number.
         t.click(s.Label2);
         t.type(s.from, "8\"00");
       },
       "Nothing was saved. A double quote or a line break cannot be stored in the allowed "
       "hours."},
      // A NUL would silently shorten the password, so it cannot be hashed.
      {"password of user 2 that cannot be hashed",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.next);
         // The explicit length of 3 keeps the NUL and the w; built from the literal alone, the
         // string would end after the p.
         t.type(s.password, std::string("p\0w", 3));
       },
       "Nothing was saved. The password of user 2 could not be stored."},
      {"supervisor password that cannot be hashed",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.Label2);
         t.type(s.superpass, std::string("p\0w", 3));
       },
       "Nothing was saved. The supervisor password could not be stored."},
      {"user name of user 1 one byte over the bound, on display",
       [](SetupTest& t, SetupWindow& s) { t.type(s.username, kOver); },
       "Nothing was saved. The user name of user 1 is too long (at most 4096 bytes)."},
      {"user name of user 2 one byte over the bound, not on display",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.next);
         t.type(s.username, kOver);
         t.click(s.next);
       },
       "Nothing was saved. The user name of user 2 is too long (at most 4096 bytes)."},
      {"user name of user 3 over the bound in two-byte letters",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.next);
         t.click(s.next);
         t.type(s.username, twoByteLetters(storage::kMaxNameBytes + 1));
       },
       "Nothing was saved. The user name of user 3 is too long (at most 4096 bytes)."},
      {"supervisor name one byte over the bound",
       [](SetupTest& t, SetupWindow& s) { t.type(s.supername, kOver); },
       "Nothing was saved. The supervisor name is too long (at most 4096 bytes)."},
      {"supervisor name one byte over the bound in open mode",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.Label2);
         t.type(s.supername, kOver);
       },
       "Nothing was saved. The supervisor name is too long (at most 4096 bytes)."},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(kThreeUsers);
    SetupWindow& setup = open();
    c.edit(*this, setup);
    // Taken after the edit and before OK, so it includes the bad value itself: a refusal must
    // leave even that in place for the person to correct.
    const std::string shownBefore = counter() + "|" + setup.username.text() + "|" +
                                    setup.from.text() + "|" + setup.tot.text() + "|" +
                                    setup.loclog.text() + "|" + setup.supername.text();
    // With the log emptied, the comparison below also proves that the click caused one box and
    // nothing else, such as a main window being shown.
    transcript_.str("");
    click(setup.ok);
    EXPECT_EQ(transcript(), "box 16 \"Settings not saved\" \"" + std::string(c.message) + "\"\n");
    EXPECT_EQ(settingsBytes(), kThreeUsers);
    EXPECT_FALSE(setup.closed());
    EXPECT_FALSE(main_.visible());
    EXPECT_EQ(counter() + "|" + setup.username.text() + "|" + setup.from.text() + "|" +
                  setup.tot.text() + "|" + setup.loclog.text() + "|" + setup.supername.text(),
              shownBefore);
    // Cancel ends the row and shows the main window, which therefore has to be hidden again before
    // the next row expects it not to be visible.
    click(setup.cancel);
    main_.hide();
  }
}

TEST_F(SaveTest, ARefusedSaveCanBeMendedAndSavedWithNothingRetyped) {
  writeSettings(kPlainUsers);
  SetupWindow& setup = open();
  click(setup.next);
  type(setup.username, "b\"ob");
  // Typed once, before the refused save. The second save must still find it, so a refusal may not
  // clear the field or lose the new password.
  type(setup.password, "pw2");
  click(setup.ok);
  ASSERT_FALSE(setup.closed());
  type(setup.username, "bob");
  click(setup.ok);
  ASSERT_TRUE(savedAndClosed());
  const std::optional<storage::Settings> read = storage::readForMain(settingsFile());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->users.names[2], "bob");
  EXPECT_TRUE(storage::checkPassword("pw2", read->users.passwords[2]));
}

TEST_F(SaveTest, AFileThatCannotBeWrittenIsReportedAndTheWindowStaysOpen) {
  // The settings path is taken by a folder, so the new file cannot replace it.
  std::filesystem::create_directories(settingsFile() / "inside");
  SetupWindow& setup = open();
  type(setup.username, "ann");
  transcript_.str("");
  click(setup.ok);
  // The line break inside the box appears in the log as a backslash and an n, hence the doubled
  // backslash. The last sentence is the system's own wording for the error.
  EXPECT_EQ(transcript(),
            "box 16 \"Settings not saved\" \"The settings file could not be written. Nothing "
            "was saved.\\nIs a directory.\"\n")
      << "the system's reason is shown in the box";
  EXPECT_FALSE(setup.closed());
  EXPECT_FALSE(main_.visible());
  EXPECT_EQ(setup.username.text(), "ann");
  // The failed save must not have removed or emptied the folder that stands in its way.
  EXPECT_TRUE(std::filesystem::is_directory(settingsFile() / "inside"));
}

using NameOf = std::function<std::string(const storage::Settings&)>;

TEST_F(SaveTest, ANameUpToTheBoundIsSavedWhole) {
  const struct {
    const char* name;
    Act edit;
    // Picks the field to compare out of the settings read back from the file, so one loop serves
    // user names and supervisor names alike.
    NameOf written;
    std::string want;
  } cases[] = {
      {"user 1", [](SetupTest& t, SetupWindow& s) { t.type(s.username, kLongest); },
       [](const storage::Settings& r) { return r.users.names[1]; }, kLongest},
      {"user 3 in two-byte letters, not on display",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.next);
         t.click(s.next);
         t.type(s.username, twoByteLetters(storage::kMaxNameBytes));
         // Going back takes the long name off display, so it must come through both the move
         // between users and the save without being cut.
         t.click(s.prev);
       },
       [](const storage::Settings& r) { return r.users.names[3]; },
       twoByteLetters(storage::kMaxNameBytes)},
      {"supervisor", [](SetupTest& t, SetupWindow& s) { t.type(s.supername, kLongest); },
       [](const storage::Settings& r) { return r.superName; }, kLongest},
      {"supervisor in open mode",
       [](SetupTest& t, SetupWindow& s) {
         t.click(s.Label2);
         t.type(s.supername, kLongest);
       },
       [](const storage::Settings& r) { return r.superName; }, kLongest},
      // Open mode writes no user names, so a long one left in the field is no matter.
      {"open mode with a user name over the bound",
       [](SetupTest& t, SetupWindow& s) {
         t.type(s.username, kOver);
         t.click(s.Label2);
       },
       [](const storage::Settings& r) { return r.superName; }, "ann"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(kThreeUsers);
    SetupWindow& setup = open();
    c.edit(*this, setup);
    click(setup.ok);
    // A refusal would show as a box in the log, so printing the log tells which message stopped
    // the save.
    ASSERT_TRUE(savedAndClosed()) << transcript();
    const std::optional<storage::Settings> read = storage::readForMain(settingsFile());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(c.written(*read), c.want);
    main_.hide();
  }
}

// A name made longer by hand in the file is refused until it is mended in the window.
TEST_F(SaveTest, AnOverlongNameFromTheFileIsRefusedUntilShortened) {
  writeSettings("1,\"L\",10,\"\"\r\n2\r\n\"ann\",\"\",\"08:00@18:00\"\r\n\"" + kOver +
                "\",\"\",\"09:00@17:00\"\r\n");
  SetupWindow& setup = open();
  transcript_.str("");
  click(setup.ok);
  // User 1 is on display, so the message is the only hint that the fault lies with user 2.
  EXPECT_EQ(transcript(),
            "box 16 \"Settings not saved\" \"Nothing was saved. The user name of user 2 is too "
            "long (at most 4096 bytes).\"\n");
  ASSERT_FALSE(setup.closed());
  click(setup.next);
  // Loading does not cut the name to the bound: the person sees all 4097 bytes and decides what to
  // shorten.
  EXPECT_EQ(setup.username.text(), kOver);
  type(setup.username, kLongest);
  click(setup.ok);
  ASSERT_TRUE(savedAndClosed());
  const std::optional<storage::Settings> read = storage::readForMain(settingsFile());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->users.names[1], "ann");
  EXPECT_EQ(read->users.names[2], kLongest);
}

}  // namespace
}  // namespace setupwin
