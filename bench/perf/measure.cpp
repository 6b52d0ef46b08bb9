// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/perf/measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

// Starts programs without a shell and reads what the kernel tells of them: one path starts a
// child, waits for its end and takes its time and peak memory, the other hands back the process id
// of a child still running, whose wakeups are then read from /proc. The rest reduces samples to
// one figure, times a call inside this process and describes the machine. Nothing is kept between
// calls, so whoever starts a child without waiting must end and reap it.
extern char** environ;

namespace bench {

int spawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 int passFd) {
  // The pointers lead into argv and extraEnv themselves, which outlive the spawn; both arrays must
  // end in a null pointer, and argv must hold at least the program's name.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The caller's own passFd stays open here and is the caller's to close.
  if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

ProcessRun runProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnv) {
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawnProcess(argv, extraEnv);
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this child alone; getrusage over all children would keep the largest
  // seen so far, so a small program after a big one would show the big one's peak.
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

long wakeupsOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The match must be at position 0, or nonvoluntary_ctxt_switches would pass too; 24 is the
    // length of the prefix, and stol skips the blank after it.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For {1, 2, 9} mid is 1 and the answer 2; for {1, 2, 3, 4} mid is 2 and the answer (2 + 3) / 2
  // = 2.5.
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double timeOnce(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  // A failed run throws, so that its time can't slip in among the samples.
  if (!work()) throw std::runtime_error("a measured operation failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

std::string fileSystemName(const std::string& folder) {
  struct statfs fs {};
  if (statfs(folder.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x01021994:
      return "tmpfs";
    case 0x9123683E:
      return "btrfs";
    case 0x58465342:
      return "xfs";
    case 0x794C7630:
      return "overlayfs";
    default:
      return "type " + std::to_string(static_cast<unsigned long>(fs.f_type));
  }
}

}  // namespace

Machine describeMachine(const std::string& folder) {
  Machine machine;
  machine.processors = std::thread::hardware_concurrency();
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      // The + 2 steps over the colon and the blank after it; the first processor's line is enough.
      machine.cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  struct utsname name {};
  if (uname(&name) == 0) machine.kernel = std::string(name.sysname) + " " + name.release;
  machine.fileSystem = fileSystemName(folder);
  const std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  machine.date = date;
  return machine;
}

}  // namespace bench
