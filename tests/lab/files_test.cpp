// SPDX-License-Identifier: GPL-3.0-or-later
// The sync's own file on the drive, synced.dat, and the rows it makes of the kept lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "lab/event_row.h"
#include "lab/synced_settings.h"
#include "storage/settings_file.h"
#include "testing/temp_folder.h"
#include "usage/utf8.h"

namespace {

using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

TEST(SyncedSettings, RoundTripAndDamage) {
  testsupport::TempFolder dir;
  const auto file = dir / "synced.dat";
  // Starts with values no fresh file would give. The file does not exist yet, and reading it must
  // succeed and reset both fields to 0 and "", not leave 9 and "x" behind.
  lab::SyncedSettings synced{9, "x"};
  ASSERT_TRUE(lab::readSynced(file, synced).ok());
  EXPECT_EQ(synced.version, 0);
  EXPECT_EQ(synced.digest, "");

  const std::string digest = lab::settingsDigest("0,\"\",10,\"\"\r\n");
  ASSERT_TRUE(lab::writeSynced(file, {17, digest}).ok());
  // Pins the bytes on the drive: the bare version, a comma, the digest in quotes, then CR LF.
  EXPECT_EQ(readBytes(file), "17,\"" + digest + "\"\r\n");
  ASSERT_TRUE(lab::readSynced(file, synced).ok());
  EXPECT_EQ(synced.version, 17);
  EXPECT_EQ(synced.digest, digest);

  // Versions at the edges of the server's bigint come back exactly.
  for (const std::int64_t version : {std::int64_t{9'007'199'254'740'993}, INT64_MAX}) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a version parsed through
    // floating point would come back as 9007199254740992.
    ASSERT_TRUE(lab::writeSynced(file, {version, digest}).ok());
    ASSERT_TRUE(lab::readSynced(file, synced).ok()) << readBytes(file);
    EXPECT_EQ(synced.version, version);
  }

  // An empty file is an error, though a missing one is not. "3" lacks the digest field, and the
  // last version is INT64_MAX + 1, which must be refused and not wrapped or clamped.
  for (const char* bad : {"", "x,\"a\"\r\n", "-1,\"a\"\r\n", "1.5,\"a\"\r\n", "3\r\n",
                          "9223372036854775808,\"a\"\r\n"}) {
    SCOPED_TRACE(bad);
    writeBytes(file, bad);
    EXPECT_FALSE(lab::readSynced(file, synced).ok());
  }
}

TEST(SyncedSettings, DigestTellsBytesApart) {
  EXPECT_EQ(lab::settingsDigest("").size(), 16u);
  EXPECT_EQ(lab::settingsDigest("abc"), lab::settingsDigest("abc"));
  EXPECT_NE(lab::settingsDigest("abc"), lab::settingsDigest("abd"));
  // The length 3 is needed, since a string built from the bare literal would end at the NUL. A
  // digest that skipped NUL bytes would take both inputs for "ab".
  EXPECT_NE(lab::settingsDigest(std::string("a\0b", 3)), lab::settingsDigest("ab"));
}

TEST(SyncedSettings, ConflictNameFromTheLocalTime) {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so 127 and 2 stand for March 2027.
  when.tm_year = 2027 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 1;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  // Lets mktime find out whether daylight time is in force. The zero left by the initializer would
  // mean standard time, and in a zone on daylight time that day the name could say 10 for the
  // hour, not 09.
  when.tm_isdst = -1;
  EXPECT_EQ(storage::conflictName("data.dat", std::mktime(&when)),
            "data.dat.conflict-20270301-090507");
}

TEST(EventRow, TextTheServerCanHold) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    bool exact;
  };
  // A byte outside any valid UTF-8 sequence is converted alone: E9 becomes C3 A9, and the overlong
  // C0 AF becomes C3 80 and C2 AF. NUL, which PostgreSQL text cannot hold, becomes U+FFFD. The "b"
  // after it is a separate literal, or it would be read as another hex digit of \xBD.
  const Case cases[] = {
      {"ASCII", "Logged In: 08:00", "Logged In: 08:00", true},
      {"UTF-8", "Name: Jos\xC3\xA9", "Name: Jos\xC3\xA9", true},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"Latin-1", "Name: Jos\xE9", "Name: Jos\xC3\xA9", false},
      // As a report reads it: the UTF-8 sequence for itself, the other byte as Latin-1.
      {"UTF-8 and Latin-1 in one name", "Zo\xC3\xAB\xFF", "Zo\xC3\xAB\xC3\xBF", false},
      {"UTF-8 cut short", "a\xC3", "a\xC3\x83", false},
      {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF", false},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", false},
      {"NUL", std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to the wrong answer first, so a call that leaves the flag untouched fails.
    bool exact = !c.exact;
    EXPECT_EQ(lab::serverText(c.bytes, exact), c.text);
    EXPECT_EQ(exact, c.exact);
    if (c.bytes.find('\0') == std::string::npos) {
      EXPECT_EQ(usage::asUtf8(c.bytes), c.text) << "the reports read the same text";
    }
    const lab::EventRow row = lab::eventRow({5, c.bytes});
    EXPECT_EQ(row.seq, 5);
    EXPECT_EQ(row.line, c.text);
    // The original bytes go along only when the text differs from them, so no line loses what it
    // held.
    EXPECT_EQ(row.lineBytes.has_value(), !c.exact);
    // A failed EXPECT does not end the test, so the optional is checked again before it is read.
    if (row.lineBytes) {
      EXPECT_EQ(*row.lineBytes, c.bytes);
    }
  }
}

TEST(EventRow, TheLinesFieldsInTheirColumns) {
  using Optional = std::optional<std::string>;
  struct Case {
    const char* name;
    std::string text;
    // nullopt means the line has no such field, while "" means the field is there but blank, as in
    // "empty name" against "open mode".
    Optional kind, user, date, time;
    std::optional<std::int64_t> minutes;
  };
  const std::string ann = "Name: ann                               ";
  const Case cases[] = {
      {"log-in", ann + "Logged In: 09:15 03-14-1996", "login", "ann", "03-14-1996", "09:15",
       std::nullopt},
      {"log-out", ann + "Logged Out: 10:45 03-14-1996  Time taken(mins): 90", "logout", "ann",
       "03-14-1996", "10:45", 90},
      {"emergency", ann + "Emergency Logout?: 10:15 03-14-1996  Time taken(mins): 60", "emergency",
       "ann", "03-14-1996", "10:15", 60},
      {"emergency, negative", "Emergency Logout?: 17:50 12-31-1999  Time taken(mins):-5",
       "emergency", std::nullopt, "12-31-1999", "17:50", -5},
      {"open mode", "Logged In: 08:00 03-14-1996", "login", std::nullopt, "03-14-1996", "08:00",
       std::nullopt},
      {"empty name", "Name:" + std::string(35, ' ') + "Logged In: 08:00 03-14-1996", "login", "",
       "03-14-1996", "08:00", std::nullopt},
      {"not a usage line", "Logged In: 25:00 03-14-1996", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For 25:00, no valid time, every parsed field must stay empty, yet the row still carries the
    // line's text.
    const lab::EventRow row = lab::eventRow({1, c.text});
    EXPECT_EQ(row.kind, c.kind);
    EXPECT_EQ(row.name, c.user);
    EXPECT_EQ(row.date, c.date);
    EXPECT_EQ(row.time, c.time);
    EXPECT_EQ(row.minutes, c.minutes);
    EXPECT_EQ(row.line, c.text);
  }
  // Ten bytes and 30 spaces fill the same 40 bytes as "Name:" with 35 spaces. In UTF-8 the last
  // letter takes two bytes, which would push the log-in part along by one, yet the name must come
  // out whole and without its padding.
  const std::string latin1 = "Name: Jos\xE9" + std::string(30, ' ') + "Logged In: 08:00 03-14-1996";
  EXPECT_EQ(lab::eventRow({1, latin1}).name, "Jos\xC3\xA9");
}

}  // namespace
