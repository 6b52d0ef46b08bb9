// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_folder.h"
#include "usage/log_reader.h"

namespace usage {
namespace {

TEST(LogFile, MappedReadAndTheFailures) {
  testsupport::TempFolder dir;
  const auto file = dir / "log.txt";
  std::ofstream(file, std::ios::binary) << "\"Logged In: 08:00 03-14-1996\"\r\n";
  LogFile log;
  ASSERT_TRUE(log.open(file).ok());
  EXPECT_EQ(log.bytes(), "\"Logged In: 08:00 03-14-1996\"\r\n");

  LogFile moved = std::move(log);
  EXPECT_EQ(moved.bytes().size(), 31u);
  EXPECT_TRUE(log.bytes().empty());

  std::ofstream(dir / "empty", std::ios::binary);
  ASSERT_TRUE(log.open(dir / "empty").ok());
  EXPECT_TRUE(log.bytes().empty());

  const storage::Status missing = log.open(dir / "nothing.txt");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.reason().find("nothing.txt"), std::string::npos) << missing.reason();
  EXPECT_FALSE(log.open(dir.path()).ok());
}

// Counts and a digest of what a reading hands on, to compare two readings.
class Digest : public EventSink {
 public:
  void event(const Event& e) override {
    sum = sum * 31 + e.line * 7 + static_cast<std::uint64_t>(e.minuteOfDay) + e.name.size();
  }
  void unreadable(std::uint64_t line, std::string_view raw) override {
    sum = sum * 31 + line + raw.size();
  }
  std::uint64_t sum = 0;
};

TEST(LogFile, AFileOfManyWindowsReadsAsTheSameBytesDo) {
  testsupport::TempFolder dir;
  const auto file = dir / "big.txt";
  std::string log;
  const std::string in = "\"Name: ann                               Logged In: 09:15 03-14-1996\"";
  const std::string out =
      "\"Name: bob lee                           Logged Out: 10:45 03-14-1996  Time taken(mins): "
      "90\"";
  for (int i = 0; log.size() < (20u << 20); ++i) {
    log += (i % 3 ? in : out) + (i % 7 ? "\r\n" : "\n");
    if (i % 1001 == 0) log += "damaged\rline\r\n";
  }
  log += in;  // no line end at the end
  std::ofstream(file, std::ios::binary) << log;
  LogFile mapped;
  ASSERT_TRUE(mapped.open(file).ok());
  Digest whole, windows;
  const ReadCounts expected = readEvents(log, whole);
  const ReadCounts got = mapped.read(windows);
  EXPECT_EQ(got.lines, expected.lines);
  EXPECT_EQ(got.events, expected.events);
  EXPECT_EQ(got.unreadable, expected.unreadable);
  EXPECT_EQ(windows.sum, whole.sum);
  EXPECT_GT(got.unreadable, 0u);
  // The pages given back are read again from the file when looked at.
  EXPECT_EQ(mapped.bytes().substr(0, in.size()), log.substr(0, in.size()));
}

TEST(LogFile, APipeIsReadWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text = "\"Logged In: 08:00 03-14-1996\"\n";
  ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fds[1]);
  LogFile log;
  ASSERT_TRUE(log.open("/dev/fd/" + std::to_string(fds[0])).ok());
  ::close(fds[0]);
  EXPECT_EQ(log.bytes(), text);
}

}  // namespace
}  // namespace usage
