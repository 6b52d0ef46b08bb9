// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// One run of a program to its end.
struct ProcessRun {
  double seconds = 0;        // from spawn to exit, wall clock
  double peakMegabytes = 0;  // the child's own maximum resident set size
  bool ok = false;           // exited with status 0
};

// Runs `argv` with `extraEnv` ("NAME=value") added to the environment, output discarded.
ProcessRun runProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnv);

// Starts `argv` as runProcess does and returns at once: its process id, or -1. `passFd`, when
// given, is open in the child as descriptor 3.
int spawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 int passFd = -1);

// How many times the main thread of a running process (a program's event loop) has gone to
// sleep and woken since it started: its voluntary context switches.
long wakeupsOf(int pid);

double median(std::vector<double> values);

// Seconds that `work` takes once; `work` answers false when it failed.
double timeOnce(const std::function<bool()>& work);

// The machine, for the report's heading: processors, CPU model, kernel, and the file system
// type of `folder`.
struct Machine {
  unsigned processors = 0;
  std::string cpu;
  std::string kernel;
  std::string fileSystem;
  std::string date;  // UTC, YYYY-MM-DD HH:MM
};
Machine describeMachine(const std::string& folder);

}  // namespace bench
