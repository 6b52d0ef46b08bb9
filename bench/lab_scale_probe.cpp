// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/lab_scale_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <pqxx/pqxx>

namespace scale {

namespace {

using namespace std::chrono_literals;

// The processes whose parent is `parent`, and it.
std::vector<int> family(int parent) {
  // Direct children are enough, as PostgreSQL forks its backends from the postmaster. The parent
  // goes in unchecked, so the list is never empty.
  std::vector<int> pids = {parent};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The program name in parentheses may itself hold spaces or a ')', so the scan starts after
    // the last one: "7 (a) b) S 3" gives state S and parent 3. A process that ended meanwhile
    // leaves the line empty and is skipped.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      pids.push_back(std::stoi(name));
  }
  return pids;
}

// Pss and Rss of a process in KiB.
std::pair<long, long> memoryOf(int pid) {
  // A process that has ended, or whose file cannot be read, counts as 0 KiB.
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long pss = 0, rss = 0;
  for (std::string line; std::getline(rollup, line);) {
    long value = 0;
    if (std::sscanf(line.c_str(), "Pss: %ld", &value) == 1) pss = value;
    if (std::sscanf(line.c_str(), "Rss: %ld", &value) == 1) rss = value;
  }
  return {pss, rss};
}

}  // namespace

Probe::Probe(const Lab& lab, std::string serverFolder)
    : lab_(lab), folder_(std::move(serverFolder)) {
  // The threads use the lock, the flags and the figures at once; threads_ is declared last, so
  // those are initialized by now.
  threads_.emplace_back([this] { sample(); });
  threads_.emplace_back([this] { report(); });
  threads_.emplace_back([this] { memory(); });
}

Probe::~Probe() {
  // Each loop sees the flag after its current sleep or query, so the joins can take a second or
  // more.
  stop_ = true;
  for (auto& thread : threads_) thread.join();
}

Probe::Figures Probe::figures() {
  std::lock_guard lock(mutex_);
  return figures_;
}

void Probe::sample() {
  std::unique_ptr<pqxx::connection> db;
  while (!stop_) {
    try {
      if (!db) db = std::make_unique<pqxx::connection>(lab_.adminConninfo);
      pqxx::nontransaction tx(*db);
      const pqxx::row row = tx.exec1(
          "SELECT count(*), count(*) FILTER (WHERE usename = 'turnstile_station') "
          "FROM pg_stat_activity WHERE backend_type = 'client backend'");
      // Locked after the query, so that figures() does not wait for the server.
      std::lock_guard lock(mutex_);
      // The sampling session is a client backend too and is taken off; it logs in as the owner, so
      // the stations' count needs no such correction.
      figures_.backends = std::max(figures_.backends, row[0].as<int>() - 1);
      figures_.stationBackends = std::max(figures_.stationBackends, row[1].as<int>());
    } catch (const std::exception&) {
      // A broken connection is dropped and the next round logs in anew, which carries the sampling
      // across a restart of the server.
      db.reset();
    }
    std::this_thread::sleep_for(1s);
  }
}

void Probe::report() {
  while (!stop_) {
    const auto start = Clock::now();
    bool ok = true;
    try {
      // A new connection each time, since the log-in is part of what is timed.
      pqxx::connection db(lab_.reportConninfo);
      pqxx::nontransaction(db).exec1(
          "SELECT count(*) FROM events WHERE received > now() - interval '10 seconds'");
    } catch (const std::exception&) {
      ok = false;
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // Read after the attempt, so one that was under way when away(true) came is left out too.
    if (!away_) {
      std::lock_guard lock(mutex_);
      ++figures_.reports;
      if (!ok) ++figures_.reportsRefused;
      if (ok) figures_.slowestReport = std::max(figures_.slowestReport, took);
    }
    // Counted from the start: a report of 0.3 s is followed by 0.7 s of sleep, one of over a
    // second by none.
    std::this_thread::sleep_until(start + 1s);
  }
}

void Probe::memory() {
  while (!stop_) {
    std::ifstream pidFile(folder_ + "/data/postmaster.pid");
    int postmaster = 0;
    // The file's first line is the postmaster's process ID; without a readable one this round is
    // skipped.
    if (pidFile >> postmaster && postmaster > 0) {
      long pss = 0, rss = 0;
      for (int pid : family(postmaster)) {
        const auto [p, r] = memoryOf(pid);
        pss += p;
        rss += r;
      }
      std::lock_guard lock(mutex_);
      figures_.pssMiB = std::max(figures_.pssMiB, pss / 1024.0);
      figures_.rssMiB = std::max(figures_.rssMiB, rss / 1024.0);
    }
    // Two seconds in short steps, so that the destructor is not held up.
    for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(100ms);
  }
}

std::vector<double> logTimes(const std::string& log, const std::string& marker) {
  std::vector<double> times;
  std::ifstream file(log);
  for (std::string line; std::getline(file, line);) {
    if (line.find(marker) == std::string::npos) continue;
    std::tm tm{};
    int millis = 0;
    char zone[8] = {};
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d %7s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis, zone) != 8)
      continue;
    if (std::strcmp(zone, "UTC") != 0) die("a log's times are not in UTC: " + line);
    // A tm counts years from 1900 and months from 0: 2027-01-03 becomes 127 and 0. timegm then
    // reads it as UTC whatever the local time zone, and .250 adds a quarter second.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    times.push_back(static_cast<double>(timegm(&tm)) + millis / 1000.0);
  }
  return times;
}

Rate rate(const std::vector<double>& times, double from, double to) {
  Rate result;
  // A started second gets a slot of its own: from 100 to 102.5 makes three, and an event at 102.4
  // falls into slot 2. An empty or reversed span makes none, and the average stays 0.
  result.perSecond.assign(static_cast<std::size_t>(std::max(0.0, std::ceil(to - from))), 0);
  int total = 0;
  for (double at : times) {
    if (at < from || at >= to) continue;
    ++result.perSecond[static_cast<std::size_t>(at - from)];
    ++total;
  }
  for (int count : result.perSecond) result.most = std::max(result.most, count);
  if (to > from) result.average = total / (to - from);
  return result;
}

}  // namespace scale
