// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/kept_lines.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace storage {
namespace {

TEST(KeptLines, RecordsReadBackAndWhatCannotBeReadIsSkipped) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<long long> seqs;
  } cases[] = {
      {"none", "", {}},
      {"two", "1,\"a\"\r\n2,\"Name: b  Logged In: 08:00 03-14-1996\"\r\n", {1, 2}},
      {"a torn tail", "1,\"a\"\r\n2,\"b", {1}},
      {"a torn record closed by the next append", "1,\"a\r\n2,\"b\"\r\n", {2}},
      {"not a number", "x,\"a\"\r\n2,\"b\"\r\n", {2}},
      {"a quote inside", "1,\"a\"b\"\r\n2,\"b\"\r\n", {2}},
      {"a number too long", "1234567890123456789,\"a\"\r\n", {}},
      {"LF alone", "1,\"a\"\n2,\"b\"\r\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<long long> seqs;
    for (const KeptLine& line : decodeKept(c.bytes)) seqs.push_back(line.seq);
    EXPECT_EQ(seqs, c.seqs) << c.name;
  }
}

TEST(KeptLines, WrittenAppendedReplacedAndRemoved) {
  testsupport::TempFolder dir;
  const auto file = dir / "lines.dat";
  std::vector<KeptLine> lines;
  EXPECT_EQ(readKept(file, lines).code(), Code::NotFound);
  ASSERT_TRUE(appendKept(file, {7, "Logged In: 08:00 03-14-1996"}, realSys()).ok());
  ASSERT_TRUE(
      appendKept(file, {8, "Logged Out: 09:00 03-14-1996  Time taken(mins): 60"}, realSys()).ok());
  EXPECT_EQ(testsupport::readBytes(file),
            "7,\"Logged In: 08:00 03-14-1996\"\r\n"
            "8,\"Logged Out: 09:00 03-14-1996  Time taken(mins): 60\"\r\n");
  ASSERT_TRUE(readKept(file, lines).ok());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "Logged Out: 09:00 03-14-1996  Time taken(mins): 60");

  ASSERT_TRUE(replaceKept(file, std::span(lines).subspan(1), realSys()).ok());
  ASSERT_TRUE(readKept(file, lines).ok());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].seq, 8);
  ASSERT_TRUE(replaceKept(file, {}, realSys()).ok());
  EXPECT_EQ(readKept(file, lines).code(), Code::NotFound);
  EXPECT_TRUE(replaceKept(file, {}, realSys()).ok()) << "nothing to remove is done";
}

TEST(KeptLines, Marks) {
  testsupport::TempFolder dir;
  long long mark = -1;
  EXPECT_EQ(readMark(dir / "logged.dat", mark).code(), Code::NotFound);
  ASSERT_TRUE(writeMark(dir / "logged.dat", 42, realSys()).ok());
  EXPECT_EQ(testsupport::readBytes(dir / "logged.dat"), "42\r\n");
  ASSERT_TRUE(readMark(dir / "logged.dat", mark).ok());
  EXPECT_EQ(mark, 42);
  testsupport::writeBytes(dir / "sent.dat", "junk");
  ASSERT_TRUE(readMark(dir / "sent.dat", mark).ok()) << "a mark file is there, whatever it holds";
  EXPECT_EQ(mark, 0);
}

}  // namespace
}  // namespace storage
