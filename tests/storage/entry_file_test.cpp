// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/entry_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "testing/temp_folder.h"

namespace storage {
namespace {

// Checks a record of name, time, minutes and date on its way to one line of text, to disk and
// back. encodeEntry and decodeEntry are tried on strings, then writeEntry, readEntry and
// deleteEntry in a temporary folder of each test's own. A refused record must leave the folder as
// it was, whether empty or holding an earlier record. The field count tells how much of a line
// could be read, with 4 for a whole one.
TEST(EntryFile, WritesOneLine) {
  struct Case {
    EntryRecord record;
    const char* bytes;
  } cases[] = {
      {{"ann", "09:15", 0, "03-14-1996"}, "\"ann\",\"09:15\",0,\"03-14-1996\"\r\n"},
      {{"ann", "09:35", 20, "03-14-1996"}, "\"ann\",\"09:35\",20,\"03-14-1996\"\r\n"},
      {{"", "08:00", 2.5, "12-31-1999"}, "\"\",\"08:00\",2.5,\"12-31-1999\"\r\n"},
      {{"Smith, Ann", "23:59", 590, "01-01-2000"},
       "\"Smith, Ann\",\"23:59\",590,\"01-01-2000\"\r\n"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    ASSERT_TRUE(encodeEntry(c.record, bytes).ok());
    EXPECT_EQ(bytes, c.bytes);
    EntryReading back = decodeEntry(bytes);
    EXPECT_EQ(back.fields, 4) << c.bytes;
    EXPECT_EQ(back.record.name, c.record.name);
    EXPECT_EQ(back.record.time, c.record.time);
    EXPECT_EQ(back.record.minutes, c.record.minutes);
    EXPECT_EQ(back.record.date, c.record.date);
  }
}

// A quote inside a value would end its field early, and a CR or LF would break the record into two
// lines. The reason has to name the field at fault.
TEST(EntryFile, RefusesAValueThatCannotBeStored) {
  struct Case {
    const char* field;
    EntryRecord record;
  } cases[] = {
      {"name", {"a\"b", "09:15", 0, "03-14-1996"}},
      {"time", {"ann", "09\r15", 0, "03-14-1996"}},
      {"date", {"ann", "09:15", 0, "03-14\n1996"}},
      {"name", {std::string(kMaxNameBytes + 1, 'n'), "09:15", 0, "03-14-1996"}},
  };
  for (const Case& c : cases) {
    std::string bytes;
    Status s = encodeEntry(c.record, bytes);
    EXPECT_FALSE(s.ok()) << c.field;
    EXPECT_NE(s.reason().find(c.field), std::string::npos) << s.reason();
    testsupport::TempFolder dir;
    EXPECT_FALSE(writeEntry(dir / "auto.dat", c.record).ok());
    // The refusal comes before any file is made, so not even a temporary one is left.
    EXPECT_TRUE(dir.names().empty()) << c.field;
  }
}

// Fields are counted in order up to the first incomplete one. A quoted field needs its closing
// quote, so a date cut short gives 3. The minutes may end with the text, which also gives 3, but
// nothing after the comma gives 2.
TEST(EntryFile, ReadsAsManyFieldsAsThereAre) {
  struct Case {
    const char* bytes;
    int fields;
  } cases[] = {
      {"\"ann\",\"09:15\",20,\"03-14-1996\"\r\n", 4},
      {"\"ann\",\"09:15\",20,\"03-14-1996\"", 4},
      {"\"ann\",\"09:15\",20,\"03-14", 3},
      {"\"ann\",\"09:15\",20", 3},
      {"\"ann\",\"09:15\",x,\"03-14-1996\"", 4},
      {"\"ann\",\"09:15\",", 2},
      {"\"ann\",\"09", 1},
      {"\"an", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeEntry(c.bytes).fields, c.fields) << c.bytes;

  // Minutes that are not a number lose nothing after them.
  EntryReading odd = decodeEntry("\"ann\",\"09:15\",x,\"03-14-1996\"");
  EXPECT_EQ(odd.record.minutes, 0);
  EXPECT_EQ(odd.record.date, "03-14-1996");
}

TEST(EntryFile, WriteRewriteReadDelete) {
  testsupport::TempFolder dir;
  const auto file = dir / "auto.dat";
  EXPECT_FALSE(readEntry(file)) << "missing";
  ASSERT_TRUE(writeEntry(file, {"ann", "09:15", 0, "03-14-1996"}).ok());
  // The second write replaces the first record instead of adding a line, and the folder listing
  // below shows it left no other name.
  ASSERT_TRUE(writeEntry(file, {"ann", "09:25", 10, "03-14-1996"}).ok());
  auto read = readEntry(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->fields, 4);
  EXPECT_EQ(read->record.time, "09:25");
  EXPECT_EQ(read->record.minutes, 10);
  EXPECT_EQ(dir.names(), std::set<std::string>{"auto.dat"});
  ASSERT_TRUE(deleteEntry(file).ok());
  EXPECT_TRUE(dir.names().empty());
  // Deleting a missing file is an error that names the file, not a silent success.
  Status again = deleteEntry(file);
  EXPECT_FALSE(again.ok());
  EXPECT_NE(again.reason().find("auto.dat"), std::string::npos) << again.reason();
}

// Fewer than two bytes read as no entry at all, like a missing file. From two bytes on there is a
// reading, though with fewer than 4 fields.
TEST(EntryFile, OneOrTwoBytes) {
  struct Case {
    std::string bytes;
    bool something;
  } cases[] = {{"", false}, {"\"", false}, {"\r\n", true}, {"\"\"", true}};
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    testsupport::writeBytes(dir / "auto.dat", c.bytes);
    auto read = readEntry(dir / "auto.dat");
    EXPECT_EQ(read.has_value(), c.something) << c.bytes.size() << " bytes";
    if (read) {
      EXPECT_LT(read->fields, 4);
    }
  }
}

// Every name the writer takes is read back whole, however long the minutes are written; one
// byte more is never written, and the record before it stays.
TEST(EntryFile, ANameAtTheBoundIsReadBackWholeAndOneOverIsNeverWritten) {
  // The largest double takes many characters to write, and the minus sign in one case adds
  // another, so these are long lines beside a name of full length. The name made of commas shows
  // that a comma inside quotes separates nothing.
  const double longest = std::numeric_limits<double>::max();
  const EntryRecord cases[] = {
      {std::string(kMaxNameBytes, 'n'), "09:15", 0, "03-14-1996"},
      {std::string(kMaxNameBytes, 'n'), "23:59", -longest, "12-31-1999"},
      {std::string(kMaxNameBytes, ','), "23:59", longest, "12-31-1999"},
  };
  for (const EntryRecord& c : cases) {
    SCOPED_TRACE(c.minutes);
    testsupport::TempFolder dir;
    const auto file = dir / "auto.dat";
    ASSERT_TRUE(writeEntry(file, c).ok());
    // Ties the two limits together: raising kMaxNameBytes without kEntryLimit could break this.
    EXPECT_LE(std::filesystem::file_size(file), kEntryLimit);
    auto read = readEntry(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fields, 4);
    EXPECT_EQ(read->record.name, c.name);
    // Compared exactly, so the minutes must be written with enough digits to give back the same
    // double.
    EXPECT_EQ(read->record.minutes, c.minutes);
    EXPECT_EQ(read->record.date, c.date);

    EntryRecord over = c;
    // Brings the name to kMaxNameBytes + 1, the shortest length that is refused.
    over.name += "n";
    Status s = writeEntry(file, over);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.code(), Code::Refused);
    EXPECT_NE(s.reason().find(std::to_string(kMaxNameBytes)), std::string::npos) << s.reason();
    // Read again from disk, because the refused write must not have touched the record already
    // there.
    read = readEntry(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->record.name, c.name);
    EXPECT_EQ(dir.names(), std::set<std::string>{"auto.dat"});
  }
}

}  // namespace
}  // namespace storage
