#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_folder.h"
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
