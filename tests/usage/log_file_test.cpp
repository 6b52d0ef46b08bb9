// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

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

// A pipe is read as it comes, a window at a time: the same lines as the bytes in memory,
// across windows, with a line over the ceiling read as one unreadable line of its head.
TEST(LogFile, AStreamReadsAsTheSameBytesDo) {
  std::string log;
  const std::string in = "\"Name: ann                               Logged In: 09:15 03-14-1996\"";
  for (int i = 0; log.size() < (3u << 20); ++i) {
    log += in + (i % 5 ? "\r\n" : "\n");
    if (i % 20000 == 7) log += std::string(kLineLimit + 1 + i % 3, i % 2 ? '\0' : 'x') + "\n";
    if (i % 777 == 0) log += "damaged\rline\n";
  }
  log += in;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < log.size();) {
      const ssize_t put =
          ::write(fds[1], log.data() + at, std::min<std::size_t>(70000, log.size() - at));
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(fds[1]);
  });
  LogFile stream;
  ASSERT_TRUE(stream.open("/dev/fd/" + std::to_string(fds[0])).ok());
  EXPECT_FALSE(stream.mapped());
  Digest whole, streamed;
  const ReadCounts expected = readEvents(log, whole);
  const ReadCounts got = stream.read(streamed);
  writer.join();
  ::close(fds[0]);
  EXPECT_TRUE(stream.streamError().empty()) << stream.streamError();
  EXPECT_EQ(got.lines, expected.lines);
  EXPECT_EQ(got.events, expected.events);
  EXPECT_EQ(got.unreadable, expected.unreadable);
  EXPECT_EQ(streamed.sum, whole.sum);
  EXPECT_GT(got.unreadable, 3u);
}

}  // namespace
}  // namespace usage
