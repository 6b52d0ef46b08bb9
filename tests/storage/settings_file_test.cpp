// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "storage/password.h"
#include "testing/settings_fixtures.h"
#include "testing/temp_folder.h"

namespace storage {
namespace {

using testing::openSettings;
using testing::perUserSettings;

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns a
// string. After a failure the caller goes on with whatever bytes came back, and its own checks
// fail too.
std::string encoded(const Settings& s) {
  Encoding e = encodeSettings(s);
  EXPECT_TRUE(e.status.ok()) << e.status.reason();
  return e.bytes;
}

// Fixes the layout both readers depend on. The header line holds the mode, log path, save interval
// and supervisor name. In a per-user mode a count and one line for each user follow, with the two
// times joined by "@". Users start at slot 1 of the table. The supervisor's password is not
// written in this mode, since it is the one on that user's own line.
TEST(SettingsFile, WritesTheDocumentedBytes) {
  Settings s;
  s.mode = 1.1;
  s.logPath = "\\WINDOWS\\LOG.TXT";
  s.saveEvery = 10;
  s.superName = "ann";
  s.userCount = 2;
  s.users.names[1] = "ann";
  s.users.fromTimes[1] = "08:00";
  s.users.toTimes[1] = "18:00";
  s.users.names[2] = "bob";
  s.users.fromTimes[2] = "00:00";
  s.users.toTimes[2] = "24:00";
  EXPECT_EQ(encoded(s),
            "1.1,\"\\WINDOWS\\LOG.TXT\",10,\"ann\"\r\n2\r\n\"ann\",\"\",\"08:00@18:00\"\r\n"
            "\"bob\",\"\",\"00:00@24:00\"\r\n");

  // In open mode a single line follows the header, with the common hours from slot 0 and then the
  // supervisor's password. There is no count and no user line.
  Settings open = openSettings();
  open.superName = "";
  EXPECT_EQ(encoded(open), "0,\"\\WINDOWS\\LOG.TXT\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n");
}

// The whole part of the mode selects open or per-user, and a fraction of one tenth turns messages
// off. For these four values both readers must agree; the tests below cover values on which they
// differ. Note that 0.1 is written without its leading zero.
TEST(SettingsFile, EachWrittenModeReadsBackTheSameThroughBothReaders) {
  struct Case {
    double mode;
    const char* text;
    bool perUser;
    bool messages;
  } cases[] = {
      {1, "1", true, true},
      {1.1, "1.1", true, false},
      {0, "0", false, true},
      {0.1, ".1", false, false},
  };
  for (const Case& c : cases) {
    Settings s = c.perUser ? perUserSettings(2) : openSettings();
    s.mode = c.mode;
    const std::string bytes = encoded(s);
    // The comma is part of the match, or the text "1" would also accept a file that begins with
    // "1.1".
    EXPECT_TRUE(bytes.starts_with(std::string(c.text) + ",")) << c.text << ": " << bytes;

    auto main = decodeForMain(bytes);
    ASSERT_TRUE(main) << c.text;
    SetupReading setup = decodeForSetup(bytes);
    EXPECT_TRUE(setup.complete) << c.text;
    for (const Settings* read : {&*main, &setup.settings}) {
      EXPECT_EQ(read->mode, c.mode) << c.text;
      EXPECT_EQ(messagesForMain(read->mode), c.messages) << c.text;
      EXPECT_EQ(messagesForSetup(read->mode), c.messages) << c.text;
    }
    EXPECT_EQ(perUserForMain(main->mode), c.perUser) << c.text;
    EXPECT_EQ(perUserForSetup(setup.settings.mode), c.perUser) << c.text;
    // An open-mode file carries no count, so both readers must leave 0 here and not take a number
    // from the hours line.
    EXPECT_EQ(main->userCount, c.perUser ? 2 : 0) << c.text;
    EXPECT_EQ(setup.settings.userCount, c.perUser ? 2 : 0) << c.text;
    if (c.perUser) {
      EXPECT_EQ(main->users.names[2], "u2") << c.text;
      EXPECT_EQ(setup.settings.users.toTimes[2], "18:00") << c.text;
    } else {
      // Slot 0 is kept for the open-mode hours, which is why the users are numbered from 1.
      EXPECT_EQ(main->users.fromTimes[0], "08:00") << c.text;
      EXPECT_EQ(setup.settings.users.toTimes[0], "22:00") << c.text;
    }
  }
}

TEST(SettingsFile, ModeOfTwoIsOpenForMainAndPerUserForSetup) {
  // A per-user body under mode 2: the main window reads an open-mode line from it.
  const std::string bytes = "2,\"log\",10,\"a\"\r\n1\r\n\"a\",\"pw\",\"08:00@18:00\"\r\n";
  auto main = decodeForMain(bytes);
  ASSERT_TRUE(main);
  EXPECT_FALSE(perUserForMain(main->mode));
  // Fields are taken in order, and a line end separates them just as a comma does. After the
  // header the main reader expects hours and then a password, so it takes the count "1" as the
  // hours and the first user's name "a" as the password. It still succeeds, because both fields
  // are there.
  EXPECT_EQ(main->users.hours[0], "1");
  EXPECT_EQ(main->superPass, "a");
  SetupReading setup = decodeForSetup(bytes);
  EXPECT_TRUE(setup.complete);
  EXPECT_TRUE(perUserForSetup(setup.settings.mode));
  EXPECT_EQ(setup.settings.users.names[1], "a");
}

TEST(SettingsFile, HandMadeFractionsOfModeSilenceTheMainWindowOnly) {
  // The main window wants no fraction for messages; the setup window turns its box off only
  // for one tenth. Fractions are taken to one decimal place.
  struct Case {
    double mode;
    bool main;
    bool setup;
  } cases[] = {
      {1.5, false, true}, {0.5, false, true},   {1.2, false, true}, {2.1, false, false},
      {1.04, true, true}, {1.12, false, false}, {3, true, true},
  };
  // The fraction is cut to one decimal first: 1.04 counts as 1.0 and leaves messages on, while
  // 1.12 counts as 1.1 and turns them off in both windows. With 1.5 the main window sees a
  // fraction and goes silent, but the setup window does not see one tenth.
  for (const Case& c : cases) {
    EXPECT_EQ(messagesForMain(c.mode), c.main) << c.mode;
    EXPECT_EQ(messagesForSetup(c.mode), c.setup) << c.mode;
  }
  // Held in memory only, never read: they count as the writer stores them (0, or the
  // largest number), with messages on in both windows.
  for (double odd : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_TRUE(messagesForMain(odd)) << odd;
    EXPECT_TRUE(messagesForSetup(odd)) << odd;
  }
}

// The writer leaves the zero out, but a file edited by hand may have it. Both spellings must give
// the very same double, since the windows' rules are applied to that number.
TEST(SettingsFile, ModeWithALeadingZeroReadsAsTheSameNumber) {
  const std::string tail = ",\"log\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n";
  auto withZero = decodeForMain("0.1" + tail);
  auto without = decodeForMain(".1" + tail);
  ASSERT_TRUE(withZero && without);
  EXPECT_EQ(withZero->mode, without->mode);
  EXPECT_FALSE(messagesForMain(withZero->mode));
  EXPECT_FALSE(messagesForSetup(withZero->mode));
  EXPECT_FALSE(perUserForMain(withZero->mode));
}

TEST(SettingsFile, CommasInValuesReadBackWhole) {
  Settings s = perUserSettings(1, "pa,ss");
  s.logPath = "C:\\logs,old\\log.txt";
  s.users.names[1] = "Smith, Ann";
  s.superName = "Smith, Ann";
  const std::string bytes = encoded(s);
  auto main = decodeForMain(bytes);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->logPath, s.logPath);
  EXPECT_EQ(main->users.names[1], "Smith, Ann");
  // Compared through checkPassword and not as text, so the test holds whether the field is stored
  // in clear or as a hash.
  EXPECT_TRUE(checkPassword("pa,ss", main->users.passwords[1]));
  // The supervisor name equals the first user's name, so the main reader copies that user's
  // password field into superPass.
  EXPECT_EQ(main->superPass, main->users.passwords[1]);
  SetupReading setup = decodeForSetup(bytes);
  EXPECT_TRUE(setup.complete);
  EXPECT_EQ(setup.settings.users.names[1], "Smith, Ann");
  EXPECT_EQ(setup.settings.logPath, s.logPath);
}

TEST(SettingsFile, FewerUserLinesThanCounted) {
  const std::string bytes =
      "1,\"log\",10,\"a\"\r\n3\r\n\"a\",\"\",\"08:00@18:00\"\r\n\"b\",\"\",\"09:00@17:00\"\r\n";
  // The main reader gives all or nothing: one missing user line and there are no settings at all.
  EXPECT_FALSE(decodeForMain(bytes));
  SetupReading setup = decodeForSetup(bytes);
  EXPECT_FALSE(setup.complete);
  // The setup reader keeps what it could read and reports the gap through `complete`. The count
  // stays as announced, 3, although two users were found, so it must not be taken for the number
  // of filled slots when `complete` is false.
  EXPECT_EQ(setup.settings.userCount, 3);
  EXPECT_EQ(setup.settings.users.names[2], "b");
  EXPECT_EQ(setup.settings.users.fromTimes[2], "09:00");
  EXPECT_EQ(setup.settings.users.names[3], "");
}

// The table has slots 1 to 100 for users. A count of 101 fails in both readers even when 101 lines
// are present, so no user is dropped without notice.
TEST(SettingsFile, UserCountBeyondTheTable) {
  struct Case {
    const char* name;
    int count;
    int lines;
    bool readable;
  } cases[] = {
      {"100 users fill the table", 100, 100, true},
      {"101 announced, 101 present", 101, 101, false},
      {"101 announced, 100 present", 101, 100, false},
  };
  for (const Case& c : cases) {
    std::string bytes = "1,\"log\",10,\"u1\"\r\n" + std::to_string(c.count) + "\r\n";
    for (int i = 1; i <= c.lines; ++i) bytes += "\"u" + std::to_string(i) + "\",\"\",\"@\"\r\n";
    EXPECT_EQ(decodeForMain(bytes).has_value(), c.readable) << c.name;
    SetupReading setup = decodeForSetup(bytes);
    EXPECT_EQ(setup.complete, c.readable) << c.name;
    // The setup reader still fills the table to its last slot when the count is too large, and has
    // to stop there.
    EXPECT_EQ(setup.settings.users.names[100], "u100") << c.name;
  }
}

// The main reader goes through the users in order and sets superPass at each name equal to the
// supervisor's. With two lines for "boss" it first holds "first" and ends with "second".
TEST(SettingsFile, TheLaterSupervisorWins) {
  const std::string bytes =
      "1,\"log\",10,\"boss\"\r\n3\r\n\"boss\",\"first\",\"08:00@18:00\"\r\n"
      "\"x\",\"other\",\"08:00@18:00\"\r\n\"boss\",\"second\",\"08:00@18:00\"\r\n";
  auto main = decodeForMain(bytes);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->superPass, "second");
  SetupReading setup = decodeForSetup(bytes);
  EXPECT_EQ(setup.settings.superPass, "") << "the setup reader sets no superPass per user";
}

// The start is the first five characters and the end the last five, so "123456" gives "12345" and
// "23456", which overlap, and "abc" gives itself twice. The "@" is not searched for: "8:00@9:00"
// gives "8:00@" and "@9:00", so times must be written with five characters. For a user's line the
// main reader leaves both times empty when the text has fewer than three characters; the setup
// reader cuts it anyway.
TEST(SettingsFile, HoursAreCutByEachReadersRule) {
  struct Case {
    const char* hours;
    const char* mainFrom;
    const char* mainTo;
    const char* setupFrom;
    const char* setupTo;
  } cases[] = {
      {"08:00@18:00", "08:00", "18:00", "08:00", "18:00"},
      {"@", "", "", "@", "@"},
      {"", "", "", "", ""},
      {"ab", "", "", "ab", "ab"},
      {"abc", "abc", "abc", "abc", "abc"},
      {"12345", "12345", "12345", "12345", "12345"},
      {"123456", "12345", "23456", "12345", "23456"},
      {"8:00@9:00", "8:00@", "@9:00", "8:00@", "@9:00"},
  };
  for (const Case& c : cases) {
    const std::string bytes =
        std::string("1,\"log\",10,\"a\"\r\n1\r\n\"a\",\"\",\"") + c.hours + "\"\r\n";
    auto main = decodeForMain(bytes);
    ASSERT_TRUE(main) << c.hours;
    // The uncut text is kept beside the two times, even when it was too short to cut.
    EXPECT_EQ(main->users.hours[1], c.hours);
    EXPECT_EQ(main->users.fromTimes[1], c.mainFrom) << c.hours;
    EXPECT_EQ(main->users.toTimes[1], c.mainTo) << c.hours;
    SetupReading setup = decodeForSetup(bytes);
    EXPECT_EQ(setup.settings.users.fromTimes[1], c.setupFrom) << c.hours;
    EXPECT_EQ(setup.settings.users.toTimes[1], c.setupTo) << c.hours;

    // Open-mode hours are cut whatever their length, by both readers.
    const std::string open = std::string("0,\"log\",10,\"a\"\r\n\"") + c.hours + "\",\"\"\r\n";
    auto mainOpen = decodeForMain(open);
    ASSERT_TRUE(mainOpen) << c.hours;
    // The setup column is the expected one for the main reader too, because its minimum length
    // does not apply to open-mode hours: "ab" gives "ab" twice here, but empty times on a user's
    // line.
    EXPECT_EQ(mainOpen->users.fromTimes[0], c.setupFrom) << c.hours;
    EXPECT_EQ(mainOpen->users.toTimes[0], c.setupTo) << c.hours;
  }
}

TEST(SettingsFile, ShortFilesThroughBothReaders) {
  struct Case {
    const char* bytes;
    double setupMode;
    const char* setupLogPath;
  } cases[] = {
      {"1,ab", 0, ""},        // 4 bytes: neither reads it
      {"1,abc", 0, ""},       // 5 bytes: the setup window leaves it unread
      {"1.1,ab", 1.1, "ab"},  // 6 bytes: the setup window keeps what it read
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(decodeForMain(c.bytes)) << c.bytes;
    SetupReading setup = decodeForSetup(c.bytes);
    EXPECT_FALSE(setup.complete) << c.bytes;
    // For the two shorter files the mode is the untouched default, although their text begins with
    // 1. A mode of 0 from an incomplete reading therefore does not mean that the file asked for
    // open mode.
    EXPECT_EQ(setup.settings.mode, c.setupMode) << c.bytes;
    EXPECT_EQ(setup.settings.logPath, c.setupLogPath) << c.bytes;
  }
}

TEST(SettingsFile, EveryCutOfAFileIsNoSettingsToTheMainWindow) {
  const std::string whole = encoded(perUserSettings(3, "$y$j9T$abc$def"));
  // Only the final line end may go missing: the last field is then still whole.
  for (size_t n = 0; n + 2 < whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);
    EXPECT_FALSE(decodeForMain(cut)) << "cut at " << n;
    EXPECT_FALSE(decodeForSetup(cut).complete) << "cut at " << n;
  }
}

TEST(SettingsFile, OpenModeFileHasNoUserTable) {
  auto main = decodeForMain(encoded(openSettings()));
  ASSERT_TRUE(main);
  EXPECT_EQ(main->userCount, 0);
  EXPECT_EQ(main->users.names[1], "");
}

// A quote, CR or LF is part of the file's own syntax, so a value that holds one is refused and not
// altered. The refusal names the field and the user's slot, with 0 for values that belong to no
// single user, so that a caller can point at the entry to correct.
TEST(SettingsFile, RefusesValuesThatCannotBeStored) {
  struct Case {
    const char* name;
    bool perUser;
    void (*spoil)(Settings&);
    BadValue bad;
  } cases[] = {
      {"log path", true, [](Settings& s) { s.logPath = "a\"b"; }, {Field::LogPath, 0}},
      {"supervisor name", true, [](Settings& s) { s.superName = "a\rb"; }, {Field::SuperName, 0}},
      {"user name", true, [](Settings& s) { s.users.names[2] = "a\nb"; }, {Field::Name, 2}},
      {"password", true, [](Settings& s) { s.users.passwords[3] = "x\"y"; }, {Field::Password, 3}},
      {"start time", true, [](Settings& s) { s.users.fromTimes[1] = "0\"8"; }, {Field::Hours, 1}},
      {"end time", false, [](Settings& s) { s.users.toTimes[0] = "2\n2"; }, {Field::Hours, 0}},
      {"open password", false, [](Settings& s) { s.superPass = "p\r"; }, {Field::SuperPass, 0}},
  };
  for (const Case& c : cases) {
    // Three users, so that the spoiled slots 2 and 3 lie within the count. Slots beyond it are not
    // checked, and the case would pass unnoticed.
    Settings s = c.perUser ? perUserSettings(3) : openSettings();
    c.spoil(s);
    Encoding e = encodeSettings(s);
    EXPECT_FALSE(e.status.ok()) << c.name;
    EXPECT_TRUE(e.bytes.empty()) << c.name;
    ASSERT_TRUE(e.bad) << c.name;
    // The field and slot are compared as well as the failure, or a case could pass because some
    // other value was refused.
    EXPECT_EQ(e.bad->field, c.bad.field) << c.name;
    EXPECT_EQ(e.bad->user, c.bad.user) << c.name;
    EXPECT_NE(e.status.reason().find(fieldName(c.bad.field)), std::string::npos) << c.name;

    testsupport::TempFolder dir;
    const auto file = dir / "data.dat";
    testsupport::writeBytes(file, "old bytes");
    // The values are checked before the file is touched, so a refused save must leave the earlier
    // settings readable.
    SaveResult saved = writeSettings(file, s);
    EXPECT_FALSE(saved.status.ok()) << c.name;
    ASSERT_TRUE(saved.bad) << c.name;
    EXPECT_EQ(saved.bad->field, c.bad.field) << c.name;
    EXPECT_EQ(testsupport::readBytes(file), "old bytes") << c.name;
    // The folder may hold nothing but the old file: a refused save leaves no partial or temporary
    // file behind.
    EXPECT_EQ(dir.names(), std::set<std::string>{"data.dat"}) << c.name;
  }
}

// Slot 3 lies past the count of 2 and is not written, so what it holds cannot damage the file and
// must not block a save.
TEST(SettingsFile, UsersBeyondTheCountAreNotChecked) {
  Settings s = perUserSettings(2);
  s.users.names[3] = "left\"over";
  EXPECT_TRUE(encodeSettings(s).status.ok());
}

// Follows a clear-text file through its change to hashes: both readers accept it, the save hashes
// the password, and the same typed text still opens it afterwards.
TEST(SettingsFile, ClearTextPasswordIsAcceptedThenStoredHashed) {
  const std::string older = "1,\"log\",10,\"ann\"\r\n1\r\n\"ann\",\"secret\",\"08:00@18:00\"\r\n";
  auto main = decodeForMain(older);
  ASSERT_TRUE(main);
  EXPECT_TRUE(checkPassword("secret", main->users.passwords[1]));
  EXPECT_FALSE(checkPassword("Secret", main->users.passwords[1]));

  SetupReading setup = decodeForSetup(older);
  ASSERT_TRUE(setup.complete);
  testsupport::TempFolder dir;
  const auto file = dir / "data.dat";
  // The save goes through the setup reader's settings, whose superPass is empty in a per-user
  // mode. Nothing is lost by that, as the main reader takes it again from the line of "ann" after
  // the save.
  SaveResult saved = writeSettings(file, setup.settings);
  ASSERT_TRUE(saved.status.ok()) << saved.status.reason();
  const std::string bytes = testsupport::readBytes(file);
  EXPECT_EQ(bytes.find("secret"), std::string::npos);

  auto after = readForMain(file);
  ASSERT_TRUE(after);
  EXPECT_TRUE(isHashed(after->users.passwords[1]));
  EXPECT_TRUE(checkPassword("secret", after->users.passwords[1]));
  EXPECT_EQ(after->superPass, after->users.passwords[1]);

  // A second save keeps the hash as it is.
  SaveResult again = writeSettings(file, readForSetup(file).settings);
  ASSERT_TRUE(again.status.ok());
  // Each new hash draws a fresh salt, so equal bytes show that the stored hash was recognised and
  // left alone. Hashing it a second time would lock the user out.
  EXPECT_EQ(testsupport::readBytes(file), bytes);
}

// In open mode the supervisor's password has a field of its own and no user line to come from, so
// writeSettings has to hash it separately from the users' passwords.
TEST(SettingsFile, OpenModeSupervisorPasswordIsStoredHashed) {
  Settings s = openSettings();
  s.superPass = "boss-pw";
  testsupport::TempFolder dir;
  const auto file = dir / "data.dat";
  ASSERT_TRUE(writeSettings(file, s).status.ok());
  auto main = readForMain(file);
  ASSERT_TRUE(main);
  EXPECT_TRUE(isHashed(main->superPass));
  EXPECT_TRUE(checkPassword("boss-pw", main->superPass));
}

// The main reader refuses a count above 100, so writing 101 or 1e308 as given would leave a file
// it cannot open. The count is a double, which is how such values can get into the settings in the
// first place.
TEST(SettingsFile, CountTheTableCannotHoldIsWrittenAsWhatItHolds) {
  const double counts[] = {101, 1e308, -5};
  for (double count : counts) {
    Settings s = perUserSettings(0);
    s.userCount = count;
    const std::string bytes = encoded(s);
    // The message shows just the first 40 bytes, enough for the header and the count, since up to
    // a hundred user lines may follow.
    EXPECT_TRUE(decodeForMain(bytes)) << count << ": " << bytes.substr(0, 40);
  }
}

TEST(SettingsFile, MissingFileIsNoSettings) {
  testsupport::TempFolder dir;
  EXPECT_FALSE(readForMain(dir / "data.dat"));
  SetupReading setup = readForSetup(dir / "data.dat");
  // The setup window gets default settings with `complete` false, while the main window gets no
  // value. Neither reader tells a missing file from a damaged one in these results.
  EXPECT_FALSE(setup.complete);
  EXPECT_EQ(setup.settings.logPath, "");
  EXPECT_FALSE(readForMain(dir.path())) << "a folder in the file's place";
}

}  // namespace
}  // namespace storage
