// The sync's files on the drive: the kept lines it reads, sent.dat and synced.dat it writes.
#include <gtest/gtest.h>

#include <ctime>

#include "lab/event_row.h"
#include "lab/kept_lines.h"
#include "lab/synced_settings.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

struct KeptCase {
  const char* name;
  std::string bytes;
  std::int64_t after;
  std::vector<std::int64_t> seqs;
  std::size_t unreadable;
};

TEST(KeptLines, RecordsPastTheSentNumberInOrder) {
  const KeptCase cases[] = {
      {"empty file", "", 0, {}, 0},
      {"two records", "1,\"a\"\r\n2,\"b\"\r\n", 0, {1, 2}, 0},
      {"past the sent number", "4,\"a\"\r\n5,\"b\"\r\n6,\"c\"\r\n", 5, {6}, 0},
      {"torn tail ignored", "1,\"a\"\r\n2,\"b", 0, {1}, 0},
      {"tail without CR LF ignored", "1,\"a\"\r\n2,\"b\"", 0, {1}, 0},
      {"tail with a bare LF ignored", "1,\"a\"\r\n2,\"b\"\n", 0, {1}, 0},
      {"empty text", "1,\"\"\r\n", 0, {1}, 0},
      {"text with commas", "1,\"a, b\"\r\n", 0, {1}, 0},
      {"a damaged record skipped", "1,\"a\"\r\nxyz\r\n3,\"c\"\r\n", 0, {1, 3}, 1},
      {"no quotes", "1,a\r\n", 0, {}, 1},
      {"a quote inside", "1,\"a\"b\"\r\n", 0, {}, 1},
      {"a sign", "-1,\"a\"\r\n", 0, {}, 1},
      {"out of order skipped", "1,\"a\"\r\n3,\"c\"\r\n2,\"b\"\r\n4,\"d\"\r\n", 0, {1, 3, 4}, 1},
      {"old numbers are no fault", "1,\"a\"\r\n2,\"b\"\r\n", 7, {}, 0},
      {"too many digits", "1234567890123456789,\"a\"\r\n", 0, {}, 1},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    const lab::KeptLines kept = lab::parseKeptLines(c.bytes, c.after);
    std::vector<std::int64_t> seqs;
    for (const lab::KeptLine& line : kept.lines) seqs.push_back(line.seq);
    EXPECT_EQ(seqs, c.seqs);
    EXPECT_EQ(kept.unreadable, c.unreadable);
  }
  const lab::KeptLines kept = lab::parseKeptLines("9,\"Name: ann   Logged In: 08:00\"\r\n", 0);
  ASSERT_EQ(kept.lines.size(), 1u);
  EXPECT_EQ(kept.lines[0].text, "Name: ann   Logged In: 08:00");
}

TEST(KeptLines, AMissingFileHoldsNothingAndAFolderIsAnError) {
  TempFolder dir;
  lab::KeptLines kept;
  EXPECT_TRUE(lab::readKeptLines(dir / "lines.dat", 0, kept).ok());
  EXPECT_TRUE(kept.lines.empty());
  EXPECT_FALSE(lab::readKeptLines(dir.path(), 0, kept).ok());
}

TEST(SequenceFile, WrittenDurablyAndReadBackStrictly) {
  TempFolder dir;
  const auto file = dir / "sent.dat";
  std::int64_t seq = -1;
  bool missing = false;
  EXPECT_FALSE(lab::readSequence(file, seq, &missing).ok());
  EXPECT_TRUE(missing);

  ASSERT_TRUE(lab::writeSequence(file, 0).ok());
  EXPECT_EQ(readBytes(file), "0\r\n");
  ASSERT_TRUE(lab::writeSequence(file, 1234567).ok());
  EXPECT_EQ(readBytes(file), "1234567\r\n");
  ASSERT_TRUE(lab::readSequence(file, seq).ok());
  EXPECT_EQ(seq, 1234567);
  EXPECT_EQ(dir.names(), std::set<std::string>{"sent.dat"});

  for (const char* bad : {"", "\r\n", "-1\r\n", "1.5\r\n", "abc\r\n", "1,2\r\n", "\"1\"\r\n"}) {
    SCOPED_TRACE(bad);
    writeBytes(file, bad);
    EXPECT_FALSE(lab::readSequence(file, seq).ok());
  }
  writeBytes(file, "42");  // a hand-made file without its line end
  ASSERT_TRUE(lab::readSequence(file, seq).ok());
  EXPECT_EQ(seq, 42);
}

TEST(SyncedSettings, RoundTripAndDamage) {
  TempFolder dir;
  const auto file = dir / "synced.dat";
  lab::SyncedSettings synced{9, "x"};
  ASSERT_TRUE(lab::readSynced(file, synced).ok());
  EXPECT_EQ(synced.version, 0);
  EXPECT_EQ(synced.digest, "");

  const std::string digest = lab::settingsDigest("0,\"\",10,\"\"\r\n");
  ASSERT_TRUE(lab::writeSynced(file, {17, digest}).ok());
  EXPECT_EQ(readBytes(file), "17,\"" + digest + "\"\r\n");
  ASSERT_TRUE(lab::readSynced(file, synced).ok());
  EXPECT_EQ(synced.version, 17);
  EXPECT_EQ(synced.digest, digest);

  for (const char* bad : {"", "x,\"a\"\r\n", "-1,\"a\"\r\n", "1.5,\"a\"\r\n", "3\r\n"}) {
    SCOPED_TRACE(bad);
    writeBytes(file, bad);
    EXPECT_FALSE(lab::readSynced(file, synced).ok());
  }
}

TEST(SyncedSettings, DigestTellsBytesApart) {
  EXPECT_EQ(lab::settingsDigest("").size(), 16u);
  EXPECT_EQ(lab::settingsDigest("abc"), lab::settingsDigest("abc"));
  EXPECT_NE(lab::settingsDigest("abc"), lab::settingsDigest("abd"));
  EXPECT_NE(lab::settingsDigest(std::string("a\0b", 3)), lab::settingsDigest("ab"));
}

TEST(SyncedSettings, ConflictNameFromTheLocalTime) {
  std::tm when{};
  when.tm_year = 2027 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 1;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 7;
  when.tm_isdst = -1;
  EXPECT_EQ(lab::conflictName("data.dat", std::mktime(&when)), "data.dat.conflict-20270301-090507");
}

TEST(EventRow, TextTheServerCanHold) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    bool exact;
  };
  const Case cases[] = {
      {"ASCII", "Logged In: 08:00", "Logged In: 08:00", true},
      {"UTF-8", "Name: Jos\xC3\xA9", "Name: Jos\xC3\xA9", true},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"Latin-1", "Name: Jos\xE9", "Name: Jos\xC3\xA9", false},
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
    bool exact = !c.exact;
    EXPECT_EQ(lab::serverText(c.bytes, exact), c.text);
    EXPECT_EQ(exact, c.exact);
    const lab::EventRow row = lab::eventRow({5, c.bytes});
    EXPECT_EQ(row.seq, 5);
    EXPECT_EQ(row.line, c.text);
    EXPECT_EQ(row.lineBytes.has_value(), !c.exact);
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
    const lab::EventRow row = lab::eventRow({1, c.text});
    EXPECT_EQ(row.kind, c.kind);
    EXPECT_EQ(row.name, c.user);
    EXPECT_EQ(row.date, c.date);
    EXPECT_EQ(row.time, c.time);
    EXPECT_EQ(row.minutes, c.minutes);
    EXPECT_EQ(row.line, c.text);
  }
  const std::string latin1 = "Name: Jos\xE9" + std::string(30, ' ') + "Logged In: 08:00 03-14-1996";
  EXPECT_EQ(lab::eventRow({1, latin1}).name, "Jos\xC3\xA9");
}

}  // namespace
