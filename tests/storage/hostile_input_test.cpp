// SPDX-License-Identifier: GPL-3.0-or-later
// Settings and entry files made by hand, by a failing disk or by an attacker: the readers
// answer without a crash or a hang, and keep only what the bytes really hold.
#include <unistd.h>

#include <gtest/gtest.h>

#include "storage/entry_file.h"
#include "storage/settings_file.h"
#include "testing/temp_folder.h"

namespace storage {
namespace {

const std::string kHeader = "1,\"log\",10,\"a\"\r\n";
const std::string kUser = "\"a\",\"pw\",\"08:00@18:00\"\r\n";

std::string repeated(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// `head`, then 'x' up to 100 MB.
void writeHundredMegabytes(const std::filesystem::path& file, const std::string& head) {
  std::string bytes = head;
  bytes.resize(100u << 20, 'x');
  testsupport::writeBytes(file, bytes);
}

TEST(HostileSettings, BothReadersAnswer) {
  const std::string big(10 << 20, 'n');
  struct Case {
    const char* name;
    std::string bytes;
    bool main;           // the main window gets settings
    bool setupComplete;  // the setup window read every field
    int setupUsers;      // users the setup window holds names for
  } cases[] = {
      {"user count 1e308", kHeader + "1e308\r\n" + repeated(kUser, 100), false, false, 100},
      {"user count -5", kHeader + "-5\r\n" + kUser, true, true, 0},
      {"user count abc", kHeader + "abc\r\n" + kUser, false, false, 0},
      {"user count NaN", kHeader + "NaN\r\n" + kUser, false, false, 0},
      {"user count inf", kHeader + "inf\r\n" + kUser, false, false, 0},
      {"10 MB name", kHeader + "1\r\n\"" + big + "\",\"\",\"@\"\r\n", true, true, 1},
      {"NUL bytes", kHeader + "1\r\n" + std::string("\"a\0b\",\"\0\",\"@\"\r\n", 15), true, true,
       1},
      {"unterminated quote", kHeader + "1\r\n\"a\",\"pw,\"08:00@18:00\r\n", false, false, 1},
      {"not UTF-8", kHeader + "1\r\n\"\xff\xfe\xc3\",\"\x80\",\"@\"\r\n", true, true, 1},
      {"CR alone", "1,\"log\",10,\"a\"\r1\r\"a\",\"pw\",\"08:00@18:00\"\r", true, true, 1},
      {"header only", kHeader, false, false, 0},
      {"garbage", std::string(64, '\xff'), false, false, 0},
      // Open mode to the main window, per-user mode (with no count) to the setup window.
      {"mode 1e308", "1e308,\"log\",10,\"a\"\r\n\"h\",\"p\"\r\n", true, false, 0},
  };
  for (const Case& c : cases) {
    auto main = decodeForMain(c.bytes);
    EXPECT_EQ(main.has_value(), c.main) << c.name;
    SetupReading setup = decodeForSetup(c.bytes);
    EXPECT_EQ(setup.complete, c.setupComplete) << c.name;
    int users = 0;
    for (int i = 1; i <= kMaxUsers; ++i) users += !setup.settings.users.names[i].empty();
    EXPECT_EQ(users, c.setupUsers) << c.name;
  }
}

TEST(HostileSettings, FieldsAreKeptByteForByte) {
  const std::string name("\"\xff\0\xc3(\"", 6);
  auto main = decodeForMain(kHeader + "1\r\n" + name + ",\"\",\"@\"\r\n");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->users.names[1], std::string("\xff\0\xc3(", 4));
}

TEST(HostileSettings, AHundredMegabyteFile) {
  testsupport::TempFolder dir;
  const auto file = dir / "data.dat";
  struct Case {
    const char* name;
    std::string head;
  } cases[] = {
      {"no field ends", ""},
      {"a whole file, then junk", "0,\"log\",10,\"a\"\r\n\"08:00@18:00\",\"\"\r\n"},
      {"one unterminated field", "0,\"log\",10,\"a\"\r\n\""},
  };
  // Over the size limit a file is damaged whatever it begins with, and is never read.
  for (const Case& c : cases) {
    writeHundredMegabytes(file, c.head);
    EXPECT_FALSE(readForMain(file).has_value()) << c.name;
    EXPECT_FALSE(readForSetup(file).complete) << c.name;
  }
}

TEST(HostileEntry, TheReaderAnswers) {
  struct Case {
    const char* name;
    std::string bytes;
    int fields;
  } cases[] = {
      {"minutes 1e308", "\"a\",\"09:15\",1e308,\"03-14-1996\"\r\n", 4},
      {"minutes -5", "\"a\",\"09:15\",-5,\"03-14-1996\"\r\n", 4},
      {"minutes abc", "\"a\",\"09:15\",abc,\"03-14-1996\"\r\n", 4},
      {"minutes NaN", "\"a\",\"09:15\",NaN,\"03-14-1996\"\r\n", 4},
      {"10 MB name", "\"" + std::string(10 << 20, 'n') + "\",\"09:15\",0,\"d\"\r\n", 4},
      {"64 KiB name", "\"" + std::string(64 << 10, 'n') + "\",\"09:15\",0,\"d\"\r\n", 4},
      {"NUL bytes", std::string("\"\0\",\"\0\",0,\"\0\"\r\n", 16), 4},
      {"unterminated quote", "\"a\",\"09:15,0,03-14-1996\r\n", 1},
      {"not UTF-8", "\"\xff\",\"\xfe\",0,\"\x80\"\r\n", 4},
      {"CR alone", "\"a\"\r\"09:15\"\r0\r\"03-14-1996\"\r", 4},
      {"garbage", std::string(64, '\xff'), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeEntry(c.bytes).fields, c.fields) << c.name;
    testsupport::TempFolder dir;
    testsupport::writeBytes(dir / "auto.dat", c.bytes);
    auto read = readEntry(dir / "auto.dat");
    ASSERT_TRUE(read) << c.name;
    // A file over the entry's limit is torn: only its head is read, and a name that runs past
    // the head reads as no field.
    const int fields = c.bytes.size() > kEntryLimit ? 0 : c.fields;
    EXPECT_EQ(read->fields, fields) << c.name;
  }
}

TEST(HostileEntry, AHundredMegabyteFile) {
  testsupport::TempFolder dir;
  const auto file = dir / "auto.dat";
  struct Case {
    const char* name;
    std::string head;
    int fields;
  } cases[] = {
      {"no field ends", "", 1},
      {"a whole record, then junk", "\"a\",\"09:15\",0,\"03-14-1996\"\r\n", 4},
      {"one unterminated field", "\"a\",\"", 1},
  };
  for (const Case& c : cases) {
    writeHundredMegabytes(file, c.head);
    auto read = readEntry(file);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->fields, c.fields) << c.name;
  }
}

// Judged by their size, never read whole: a sparse file of 100 GB costs no more than a small one.
TEST(HostileFiles, ASparseHundredGigabyteFileIsNeverReadWhole) {
  testsupport::TempFolder dir;
  for (const char* name : {"data.dat", "auto.dat"}) {
    testsupport::writeBytes(dir / name, "\"a\",\"09:15\",7,\"03-14-1996\"\r\n");
    ASSERT_EQ(::truncate((dir / name).c_str(), 100LL << 30), 0);
  }
  EXPECT_FALSE(readForMain(dir / "data.dat").has_value());
  EXPECT_FALSE(readForSetup(dir / "data.dat").complete);
  auto entry = readEntry(dir / "auto.dat");
  ASSERT_TRUE(entry) << "a torn entry file still gives its one line";
  EXPECT_EQ(entry->fields, 4);
  EXPECT_EQ(entry->record.minutes, 7);
}

// The program's own files are never followed elsewhere: a link planted in their place would
// have a private file copied into the log.
TEST(HostileFiles, ALinkInTheirPlaceIsNotFollowed) {
  testsupport::TempFolder dir;
  testsupport::writeBytes(dir / "private", "\"secret\",\"09:15\",0,\"03-14-1996\"\r\n");
  for (const char* name : {"data.dat", "auto.dat"}) {
    ASSERT_EQ(::symlink((dir / "private").c_str(), (dir / name).c_str()), 0);
  }
  EXPECT_FALSE(readEntry(dir / "auto.dat"));
  EXPECT_FALSE(readForMain(dir / "data.dat"));
}

TEST(HostileEntry, AFifoInTheFilesPlaceDoesNotHang) {
  testsupport::TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "auto.dat").c_str(), 0600), 0);
  EXPECT_FALSE(readEntry(dir / "auto.dat"));
  ASSERT_EQ(::mkfifo((dir / "data.dat").c_str(), 0600), 0);
  EXPECT_FALSE(readForMain(dir / "data.dat"));
}

}  // namespace
}  // namespace storage
