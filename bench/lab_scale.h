// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// bench_lab_scale: a district's stations against one PostgreSQL server, through a PgBouncer in
// transaction mode or directly; its parts share these.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scale {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Thrown, so that the server, the pooler and the syncs started so far end on the way out.
[[noreturn]] inline void die(const std::string& why) {
  throw std::runtime_error(why);
}

// Sleeps; throws once SIGINT or SIGTERM came, so that everything started is ended.
void nap(std::chrono::milliseconds time);
void endOnSignals();

// Seconds since the epoch, as the server's now() has them.
double wallSeconds();

struct Settings {
  int stations = 100;
  bool simulate = false;      // stations simulated in this process, not turnstile-sync each
  bool direct = false;        // to the server, without the pooler
  bool listen = false;        // the syncs hold a LISTEN (direct only: a pooler drops notices)
  int poll = 10;              // seconds between the settings' version polls
  int releaseAfter = 30;      // seconds idle before a sync gives its connection back
  int poolSize = 20;          // the pooler's server connections
  int linesPerSecond = 1000;  // over the whole district
  int steadySeconds = 60;
  int outageSeconds = 20;
  int workers = 48;  // simulated stations: rounds at once
};

// The lab's stations, whatever runs them. Stations are numbered from 0; each one's usage
// lines from 1.
class Fleet {
 public:
  virtual ~Fleet() = default;
  // Returns when every station has made its first round with the server.
  virtual void start() = 0;
  // A new usage line at `station`: number `seq`, with `line`.
  virtual void addLine(int station, std::int64_t seq, const std::string& line) = 0;
  // A save of the setup window at station 0.
  virtual void save(const std::string& bytes) = 0;
  // The stations whose settings are `bytes`.
  virtual int holding(const std::string& bytes) = 0;
  // The wakeups per second of an idle sync; none where there is no process per station.
  virtual std::optional<double> idleWakeups() = 0;
  // The times (seconds since the epoch) of the log-ins the stations' syncs would make, where
  // the pooler's log would count others too; none where each log-in there is a sync's.
  virtual std::optional<std::vector<double>> logIns() = 0;
  // How late, in seconds, the stations' rounds due in [from, to) began where one process runs
  // them all in turn; none where each station is a process of its own.
  virtual std::optional<std::vector<double>> lateness(double from, double to) = 0;
};

struct Lab {
  std::string adminConninfo;    // the owner, straight to the server
  std::string stationConninfo;  // the way the stations go
  std::string reportConninfo;   // a report, straight to the server
};

// The stations' names and keys, added to the server by the owner in one go.
struct Station {
  std::string name;
  std::string key;
};
void addStations(const std::string& adminConninfo, const std::vector<Station>& stations);

std::unique_ptr<Fleet> processFleet(const Settings& settings, const Lab& lab);
std::unique_ptr<Fleet> simulatedFleet(const Settings& settings, const Lab& lab);

// The usage line a bench station writes as its `seq`-th.
std::string usageLine(std::int64_t seq);
// A settings file with `users` users, which a station can start from.
std::string settingsFile(int users);

}  // namespace scale
