// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the bench watches on the server while the stations run: its backends and their
// memory, and a report logging in every second.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab_scale.h"

namespace scale {

class Probe {
 public:
  Probe(const Lab& lab, std::string serverFolder);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // While the server is away on purpose, a report that cannot log in is no finding.
  void away(bool away) { away_ = away; }

  struct Figures {
    int backends = 0;          // client backends at most
    int stationBackends = 0;   // of them the stations' role's
    double pssMiB = 0;         // the server's processes' proportional memory, at most
    double rssMiB = 0;         // and their resident memory summed, shared pages counted each
    int reports = 0;           // report log-ins tried, the server up
    int reportsRefused = 0;    // of them refused or failed
    double slowestReport = 0;  // seconds, the slowest log-in and query
  };
  Figures figures();

 private:
  void sample();
  void report();
  void memory();

  Lab lab_;
  std::string folder_;
  std::atomic<bool> stop_{false}, away_{false};
  std::mutex mutex_;
  Figures figures_;
  std::vector<std::thread> threads_;
};

// The times (seconds since the epoch) of the lines of `log` that hold `marker`, each line
// starting with its time as PostgreSQL and PgBouncer write it (UTC, milliseconds).
std::vector<double> logTimes(const std::string& log, const std::string& marker);

// Events of [from, to) (seconds since the epoch): how many in each second, the most in one,
// and the average a second over the whole span.
struct Rate {
  std::vector<int> perSecond;
  int most = 0;
  double average = 0;
};
Rate rate(const std::vector<double>& times, double from, double to);

}  // namespace scale
