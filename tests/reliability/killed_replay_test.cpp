// SPDX-License-Identifier: GPL-3.0-or-later
// A start killed at any instant of its replay of the kept lines into the log, again and
// again: the next start that runs to its end leaves every line in the log exactly once, in
// order, and in lab mode every line still kept for the server.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "records/records.h"
#include "storage/kept_lines.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKillsPerCase = 200;
constexpr int kKillsPerDrive = 4;  // kills in a row on one drive before a start that finishes

std::string text(int n) {
  return "Name: user" + std::to_string(n % 37) +
         "       Logged In: 08:" + std::to_string(10 + n % 50) + " 03-14-1996 #" +
         std::to_string(n);
}

// A drive whose store keeps `count` lines that the log does not have yet.
void prepare(const fs::path& root, int count, bool lab) {
  fs::remove_all(root);
  fs::create_directories(root / "windows");
  fs::create_directories(root / "LOGS");
  testsupport::writeBytes(root / "LOGS" / "LOG.TXT", "\"an older line\"\r\n");
  std::string kept;
  for (int n = 1; n <= count; ++n) kept += storage::encodeKept({n, text(n)});
  testsupport::writeBytes(root / "windows" / "lines.dat", kept);
  if (lab) testsupport::writeBytes(root / "windows" / "sent.dat", "0\r\n");
}

// One start: the lock, the clean-up and the replay, as the program's start makes them.
void start(const fs::path& root) {
  records::Records station(storage::Drive(root), [](std::string_view) {});
  if (station.open().ok()) (void)station.flush("\\LOGS\\LOG.TXT");
}

// The log's lines after the older one: how many times each kept line stands there, and
// whether they stand in order.
struct Seen {
  std::vector<int> counts;
  bool inOrder = true;
  bool other = false;
};
Seen seen(const fs::path& root, int count) {
  Seen s;
  s.counts.assign(count + 1, 0);
  const std::string log = testsupport::readBytes(root / "LOGS" / "LOG.TXT");
  std::size_t at = 0;
  int last = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    const std::string line = log.substr(at, end - at);
    at = end == std::string::npos ? log.size() : end + 2;
    if (line == "\"an older line\"" || line.empty()) continue;
    const std::size_t hash = line.rfind('#');
    const int n = hash == std::string::npos ? 0 : std::atoi(line.c_str() + hash + 1);
    if (n < 1 || n > count || line != "\"" + text(n) + "\"") {
      s.other = true;
      continue;
    }
    ++s.counts[n];
    s.inOrder = s.inOrder && n > last;
    last = n;
  }
  return s;
}

struct Case {
  const char* name;
  int kept;
  bool lab;
};

class KilledReplay : public ::testing::TestWithParam<Case> {};

TEST_P(KilledReplay, PutsEveryLineInTheLogExactlyOnce) {
  const Case& c = GetParam();
  testsupport::TempFolder dir;
  const fs::path root = dir / "drive";

  // How long a whole start takes here, timed as the kills see it: from the fork to the
  // child's end, the quickest of a few, since the first start on a new drive is the slowest.
  long took = std::numeric_limits<long>::max();
  for (int run = 0; run < 5; ++run) {
    prepare(root, c.kept, c.lab);
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      start(root);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    took = std::min<long>(took, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - began)
                                    .count());
  }
  std::mt19937 random(20261225u + static_cast<unsigned>(c.kept) + (c.lab ? 1u : 0u));
  // A machine that runs the starts quicker than that timing said narrows the range as it
  // goes, so that the kills still fall inside the starts.
  long upper = took;
  int windowKills = 0, windowInside = 0;

  int twice = 0, lost = 0, finishedFirst = 0, cut = 0;
  // Kills that find the start finished do not count: at least kKillsPerCase fall inside one.
  int kill = 0;
  for (int inside = 0; inside < kKillsPerCase && kill < 20 * kKillsPerCase; ++kill) {
    if (kill % kKillsPerDrive == 0) prepare(root, c.kept, c.lab);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      start(root);
      ::_exit(0);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, upper)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    finishedFirst += WIFEXITED(status);
    inside += !WIFEXITED(status);
    windowInside += !WIFEXITED(status);
    if (++windowKills == 40) {
      if (windowInside < windowKills / 4 && upper > 1) upper = upper * 2 / 3;
      if (windowInside > windowKills * 3 / 4) upper = std::min(took, upper * 3 / 2);
      windowKills = windowInside = 0;
    }

    // Whatever the kill left: never a line twice, never one out of order. A kill inside the
    // append's write may leave the log ending in a part of a line, which the next start cuts.
    const Seen afterKill = seen(root, c.kept);
    for (int n = 1; n <= c.kept; ++n) twice += afterKill.counts[n] > 1;
    EXPECT_TRUE(afterKill.inOrder) << "kill " << kill;
    cut += afterKill.other;

    if (kill % kKillsPerDrive == kKillsPerDrive - 1) {
      start(root);  // a start that runs to its end
      const Seen after = seen(root, c.kept);
      for (int n = 1; n <= c.kept; ++n) {
        twice += after.counts[n] > 1;
        lost += after.counts[n] == 0;
      }
      EXPECT_TRUE(after.inOrder) << "kill " << kill;
      EXPECT_FALSE(after.other) << "kill " << kill << ": a part of a line is left in the log";
      std::vector<storage::KeptLine> kept;
      const storage::Status read = storage::readKept(root / "windows" / "lines.dat", kept);
      if (c.lab) {
        // The server has none yet: every line stays for it.
        EXPECT_TRUE(read.ok()) << read.reason();
        EXPECT_EQ(kept.size(), static_cast<size_t>(c.kept)) << "kill " << kill;
      } else {
        EXPECT_EQ(read.code(), storage::Code::NotFound) << "kill " << kill;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_GE(kill - finishedFirst, kKillsPerCase);
  std::cout << c.name << ": " << kill - finishedFirst << " kills inside a start (and "
            << finishedFirst << " after it had finished; " << cut
            << " inside the append's write), a start " << took << " us, kills within " << upper
            << " us; " << twice << " lines twice, " << lost << " lost\n";
  RecordProperty("twice", twice);
  RecordProperty("lost", lost);
}

INSTANTIATE_TEST_SUITE_P(Replay, KilledReplay,
                         ::testing::Values(Case{"three_kept", 3, false},
                                           Case{"three_kept_in_lab_mode", 3, true},
                                           Case{"two_thousand_kept", 2000, false},
                                           Case{"two_thousand_kept_in_lab_mode", 2000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
