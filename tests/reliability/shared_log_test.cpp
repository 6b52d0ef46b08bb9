// SPDX-License-Identifier: GPL-3.0-or-later
// Many stations, one usage log: each station is a run of turnstile-script on its own drive,
// whose log path leads through a linked folder into a log that all of them share.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "storage/usage_log.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

constexpr int kStations = 16;
constexpr int kRounds = 150;  // a log-in and a log-out each
constexpr const char* kDate = "03-14-1996";

std::string nameOf(int station) {
  char name[16];
  std::snprintf(name, sizeof name, "station%02d", station);
  return name;
}

std::string clockAt(int minute) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", (minute / 60) % 24, minute % 60);
  return text;
}

// Round r logs in at minute 2r and out a minute later, so every line of a station differs.
std::string scriptOf(const std::string& name) {
  std::string s =
      "write \\windows\\data.dat \"1.1,\\\"\\\\shared\\\\LOG.TXT\\\",10,\\\"\\\"\\r\\n1\\r\\n\\\"" +
      name + "\\\",\\\"\\\",\\\"00:00@24:00\\\"\\r\\n\"\n";
  for (int r = 0; r < kRounds; ++r) {
    s += "clock " + std::string(kDate) + " " + clockAt(2 * r) + ":00\n";
    s += "start\ntype turnstile.Namebox \"" + name + "\"\nclick turnstile.ok\n";
    s += "clock " + std::string(kDate) + " " + clockAt(2 * r + 1) + ":00\n";
    s += "restore turnstile\nclick turnstile.logout\n";
  }
  // A start brings any line still kept on the station to the log.
  s += "start\npoweroff\n";
  return s;
}

std::vector<std::string> linesOf(const std::string& name) {
  std::vector<std::string> lines;
  for (int r = 0; r < kRounds; ++r) {
    lines.push_back("\"" + storage::loginLine(1.1, name, clockAt(2 * r), kDate) + "\"");
    lines.push_back("\"" + storage::logoutLine(1.1, name, clockAt(2 * r + 1), kDate, "1") + "\"");
  }
  return lines;
}

pid_t spawnStation(const fs::path& drive, const fs::path& script, const fs::path& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string tool = TURNSTILE_SCRIPT, flag = "--drive", root = drive, file = script;
  char* argv[] = {tool.data(), flag.data(), root.data(), file.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(SharedLog, EveryStationsLinesArriveWholeAndInTheirOwnOrder) {
  testsupport::TempFolder dir;
  const fs::path common = dir / "common";
  fs::create_directory(common);

  struct Station {
    std::string name;
    fs::path errors;
    pid_t pid = -1;
  };
  std::vector<Station> stations;
  for (int k = 1; k <= kStations; ++k) {
    const std::string name = nameOf(k);
    const fs::path drive = dir / name;
    fs::create_directories(drive);
    fs::create_directory_symlink(common, drive / "Shared");
    writeBytes(dir / (name + ".script"), scriptOf(name));
    stations.push_back({name, dir / (name + ".err")});
  }
  for (Station& s : stations) {
    s.pid = spawnStation(dir / s.name, dir / (s.name + ".script"), s.errors);
    ASSERT_GT(s.pid, 0) << s.name;
  }
  for (Station& s : stations) {
    int status = 0;
    ASSERT_EQ(::waitpid(s.pid, &status, 0), s.pid) << s.name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << s.name;
    // A lock not granted in time on a loaded machine keeps the line on the station, and the
    // next append brings it; anything else would be a fault.
    const std::string errors = readBytes(s.errors);
    for (size_t at = 0, end; (end = errors.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string warning = errors.substr(at, end - at);
      EXPECT_TRUE(warning.find("not granted within") != std::string::npos &&
                  (warning.find("kept on the station") != std::string::npos ||
                   warning.find("the station keeps") != std::string::npos))
          << s.name << ": " << warning;
    }
  }

  // Each line belongs to the station its name says, and is that station's next line.
  std::map<std::string, std::vector<std::string>> expected;
  std::map<std::string, size_t> next;
  for (const Station& s : stations) expected[s.name] = linesOf(s.name);
  const std::string log = readBytes(common / "LOG.TXT");
  size_t pos = 0, total = 0;
  for (size_t end; (end = log.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    const std::string line = log.substr(pos, end - pos);
    ++total;
    const std::string name = line.substr(7, line.find(' ', 7) - 7);  // "Name: station01 ...
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << "line " << total << " is torn or mixed: " << line;
    size_t& n = next[name];
    ASSERT_LT(n, it->second.size()) << "line " << total << ": more lines than " << name << " wrote";
    ASSERT_EQ(line, it->second[n]) << "line " << total << " of " << name << ", its line " << n + 1;
    ++n;
  }
  EXPECT_EQ(log.substr(pos), "") << "nothing after the last line end";
  for (const Station& s : stations) {
    EXPECT_EQ(next[s.name], expected[s.name].size()) << s.name << ": lines lost";
  }
  std::printf("%d stations, %zu lines in the shared log\n", kStations, total);
}

}  // namespace
