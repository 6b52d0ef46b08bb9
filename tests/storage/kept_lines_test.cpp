// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/kept_lines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace storage {
namespace {

// Compares sequence numbers alone, so the texts are not checked here. A record needs a number, a
// comma, a quoted text and CR LF, and one that breaks the form costs just itself: `1,"a` is closed
// by the CR LF that follows it, is skipped, and record 2 is still read. With LF alone the first CR
// LF comes after `2,"b"`, so both lines count as one bad record and the result is empty.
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
  // No file gives a code of its own, so a caller can tell "nothing kept yet" from a store that
  // cannot be read.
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

  // The subspan drops the line numbered 7. It points into `lines`, so the replace has to finish
  // before the next readKept fills that vector again.
  ASSERT_TRUE(replaceKept(file, std::span(lines).subspan(1), realSys()).ok());
  ASSERT_TRUE(readKept(file, lines).ok());
  // The vector still held two lines before this read, so a size of 1 shows that readKept replaces
  // its contents and does not add to them.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].seq, 8);
  // An empty span removes the file instead of leaving an empty one, which is why the next read
  // gives NotFound and not an empty list.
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
}

// A mark that cannot be read is an error, never 0: taken as 0, every kept line would go to
// the log again, or be dropped before the server had it.
TEST(KeptLines, AMarkThatCannotBeReadIsNeverZero) {
  struct Case {
    const char* name;
    std::string bytes;  // "(folder)", "(link)" or the file's bytes
    Code code;
    long long mark;
  } cases[] = {
      {"a number", "7\r\n", Code::Ok, 7},
      {"without its line end", "7", Code::Ok, 7},
      {"the largest", "999999999999999999\r\n", Code::Ok, kMaxSeq},
      {"nineteen digits", "1000000000000000000\r\n", Code::Failed, 0},
      {"not a number", "junk", Code::Failed, 0},
      {"empty", "", Code::Failed, 0},
      {"a number and more", "7\r\n8\r\n", Code::Failed, 0},
      {"a minus", "-7\r\n", Code::Failed, 0},
      {"too long", std::string(65, '1'), Code::TooLarge, 0},
      {"a folder", "(folder)", Code::Failed, 0},
      {"a symbolic link", "(link)", Code::Failed, 0},
  };
  for (const Case& c : cases) {
    testsupport::TempFolder dir;
    const auto file = dir / "logged.dat";
    // The two names in brackets stand for a kind of file to create. Other cases have their bytes
    // written as they are.
    if (c.bytes == "(folder)") {
      std::filesystem::create_directory(file);
    } else if (c.bytes == "(link)") {
      // The link leads to a valid mark, so a reader that followed it would give Ok and 7. Failed
      // therefore shows that the link itself was refused.
      testsupport::writeBytes(dir / "elsewhere", "7\r\n");
      std::filesystem::create_symlink(dir / "elsewhere", file);
    } else {
      testsupport::writeBytes(file, c.bytes);
    }
    // Starts at -1 so that the 0 expected with the failing codes must have been set by readMark. A
    // mark of 0 thus says nothing by itself, and a caller has to look at the code first.
    long long mark = -1;
    EXPECT_EQ(readMark(file, mark).code(), c.code) << c.name;
    EXPECT_EQ(mark, c.mark) << c.name;
  }
}

// A store or a mark of any size is refused by its size alone, before a byte is read.
TEST(KeptLines, SparseFilesOfAHundredGigabytesAreRefusedByTheirSize) {
  testsupport::TempFolder dir;
  for (const char* name : {"lines.dat", "logged.dat"}) {
    const auto file = dir / name;
    testsupport::writeBytes(file, "");
    // resize_file needs an existing file, hence the empty write before it. It extends the file
    // without writing data, and the ull suffix matters because 100 << 30 does not fit a 32-bit
    // int.
    std::filesystem::resize_file(file, 100ull << 30);
  }
  std::vector<KeptLine> lines;
  EXPECT_EQ(readKept(dir / "lines.dat", lines).code(), Code::TooLarge);
  EXPECT_TRUE(lines.empty());
  long long mark = -1;
  EXPECT_EQ(readMark(dir / "logged.dat", mark).code(), Code::TooLarge);
}

TEST(KeptLines, TheAppendGoesThroughNoSymbolicLink) {
  testsupport::TempFolder dir;
  testsupport::writeBytes(dir / "private", "secret\r\n");
  std::filesystem::create_symlink(dir / "private", dir / "lines.dat");
  // ELOOP is what the system reports when an open that refuses links meets one, so the append
  // failed at the open, before it could write through to the target.
  EXPECT_EQ(appendKept(dir / "lines.dat", {1, "a"}, realSys()).sysError(), ELOOP);
  EXPECT_EQ(testsupport::readBytes(dir / "private"), "secret\r\n");
}

}  // namespace
}  // namespace storage
