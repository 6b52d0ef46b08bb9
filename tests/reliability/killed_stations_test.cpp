// SPDX-License-Identifier: GPL-3.0-or-later
// Many stations on one log, killed at any moment and started again, some leaving a line
// unfinished as a power cut would: no whole line is ever torn or swallowed, and every
// station's lines arrive once each, in its order.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/usage_log.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::TempFolder;

constexpr int kStations = 16;
constexpr int kLines = 500;
constexpr int kKills = 120;

// Longer than the prefix's 40 characters, with blanks: the lines are of uneven length.
std::string nameOf(int station) {
  char name[64];
  std::snprintf(name, sizeof name, "station %02d of the reading room, second floor", station);
  return name;
}

std::string lineOf(int station, int n) {
  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", (n / 60) % 24, n % 60);
  return storage::loginLine(1, nameOf(station), time, "03-14-1996");
}

// How many of its lines the station finds in the log: where it goes on after a restart.
int linesAlreadyThere(const fs::path& log, int station) {
  std::error_code ec;
  if (!fs::exists(log, ec)) return 0;
  const std::string bytes = readBytes(log);
  const std::string mine = "\"" + storage::namePrefix(nameOf(station));
  int n = 0;
  for (size_t at = bytes.find(mine); at != std::string::npos; at = bytes.find(mine, at + 1)) {
    const size_t end = bytes.find("\r\n", at);
    if (end != std::string::npos &&
        bytes.compare(at, end - at, "\"" + lineOf(station, n) + "\"") == 0)
      ++n;
  }
  return n;
}

[[noreturn]] void runStation(const fs::path& log, int station) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int n = linesAlreadyThere(log, station); n < kLines; ++n) {
    const storage::Status appended = storage::appendLine(log, lineOf(station, n));
    if (!appended.ok()) {
      std::fprintf(stderr, "%s\n", appended.reason().c_str());
      ::_exit(1);
    }
  }
  ::_exit(0);
}

// The start of the line a station was writing when it was killed (a write across a page
// boundary can be cut there): litter of its own, which the next line must not run into.
bool leftByAKill(const std::string& piece, std::map<int, int>& next) {
  if (piece == "\r") return true;  // cut inside the CR LF that closes an unfinished line

  for (int s = 1; s <= kStations; ++s) {
    const std::string line = "\"" + lineOf(s, next[s]) + "\"";
    if (piece.size() < line.size() && line.compare(0, piece.size(), piece) == 0) return true;
  }
  return false;
}

pid_t start(const fs::path& log, int station) {
  const pid_t pid = ::fork();
  if (pid == 0) runStation(log, station);
  return pid;
}

TEST(KilledStations, NoLineIsTornAndNoneLostOrTwice) {
  testsupport::TempFolder dir;
  const fs::path log = dir / "LOG.TXT";
  std::map<pid_t, int> running;
  // A failed fork must never put -1 among the victims: kill(-1) signals every process.
  for (int s = 1; s <= kStations; ++s) {
    const pid_t pid = start(log, s);
    ASSERT_GT(pid, 0);
    running[pid] = s;
  }

  std::mt19937 random(20261222);
  std::set<std::string> fragments;
  int kills = 0;
  while (!running.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 25));
    // Some finished meanwhile.
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      const pid_t ended = ::waitpid(it->first, &status, WNOHANG);
      ASSERT_NE(ended, -1) << nameOf(it->second) << ": " << std::strerror(errno);
      if (ended == it->first) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << nameOf(it->second) << ": status " << status;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    if (running.empty()) break;
    // Enough kills for the lines to show it; then the stations may finish, however slow the
    // machine (or the sanitizers) make them.
    if (kills == kKills) continue;
    auto victim = std::next(running.begin(), static_cast<long>(random() % running.size()));
    const int station = victim->second;
    ::kill(victim->first, SIGKILL);
    ::waitpid(victim->first, nullptr, 0);
    running.erase(victim);
    ++kills;
    // Every third kill cuts a line short, as a power cut in the middle of a write would.
    if (kills % 3 == 0) {
      const std::string line = "\"" + lineOf(station, 9999);
      const std::string torn = line.substr(0, 1 + random() % (line.size() - 1));
      // Under the lock, as the station wrote it; its death gave the lock up.
      const int fd = ::open(log.c_str(), O_RDWR | O_APPEND | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(fd, F_SETLKW, &lock), 0);
      // A station that died in its write had closed the line before it, as every append does.
      std::string bytes = torn;
      const off_t size = ::lseek(fd, 0, SEEK_END);
      char last = '\n';
      // The same descriptor: closing any other on the file would give the lock up.
      if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') bytes = "\r\n" + torn;
      ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(fd);
      fragments.insert(torn);
    }
    const pid_t again = start(log, station);
    ASSERT_GT(again, 0);
    running[again] = station;
  }

  // Every piece between line breaks is a station's next whole line or a cut fragment.
  const std::string bytes = readBytes(log);
  std::map<int, int> next;
  std::map<std::string, int> stationOf;
  for (int s = 1; s <= kStations; ++s) {
    for (int n = 0; n < kLines; ++n) stationOf["\"" + lineOf(s, n) + "\""] = s;
  }
  int torn = 0, cut = 0, whole = 0, killedMidLine = 0;
  size_t pos = 0;
  for (size_t end; (end = bytes.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    const std::string piece = bytes.substr(pos, end - pos);
    auto it = stationOf.find(piece);
    if (it == stationOf.end()) {
      if (fragments.count(piece) != 0) {
        ++cut;
      } else if (leftByAKill(piece, next)) {
        ++killedMidLine;
      } else {
        ++torn;
        ADD_FAILURE() << "a torn or mixed line: " << piece;
      }
      continue;
    }
    const int station = it->second;
    EXPECT_EQ(piece, "\"" + lineOf(station, next[station]) + "\"") << "out of order or twice";
    ++next[station];
    ++whole;
  }
  // The log ends with a line break, or with a line cut short after every station finished.
  const std::string tail = bytes.substr(pos);
  EXPECT_TRUE(tail.empty() || fragments.count(tail) != 0) << tail;
  for (int s = 1; s <= kStations; ++s) EXPECT_EQ(next[s], kLines) << nameOf(s);
  EXPECT_EQ(torn, 0);
  std::printf(
      "%d stations x %d lines, %d kills, %d lines cut short by the test, %d by a kill, "
      "%d whole lines, %d torn\n",
      kStations, kLines, kills, cut, killedMidLine, whole, torn);
  RecordProperty("kills", kills);
  RecordProperty("torn", torn);
}

}  // namespace
