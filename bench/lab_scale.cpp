// SPDX-License-Identifier: GPL-3.0-or-later
// bench_lab_scale: a district's stations against one PostgreSQL server of the bench's own,
// through a PgBouncer in transaction mode (or directly, --direct), each station a real
// turnstile-sync process or, with --simulate, one of many simulated in this process:
//   1. every station's first round, then lines at --rate a second for --steady seconds, with a
//      save of the settings at station 0 on the way, until every station holds it;
//   2. (processes) the wakeups of idle syncs with the program's own timing;
//   3. the server stopped for --outage seconds while the lines go on, then started again,
//      until the server has every line;
// and all along the server's backends and memory, and a report logging in every second.
// docs/performance.md has how to run it and what it found.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <pqxx/pqxx>
#include <random>
#include <thread>

#include "bench/lab_scale.h"
#include "bench/lab_scale_probe.h"
#include "bench/lab_scale_setup.h"

namespace scale {
namespace {

using namespace std::chrono_literals;

void usage() {
  std::fprintf(stderr,
               "usage: bench_lab_scale [--stations N] [--simulate] [--direct] [--listen]\n"
               "         [--poll SECONDS] [--release-after SECONDS] [--pool SIZE]\n"
               "         [--rate LINES_PER_SECOND] [--steady SECONDS] [--outage SECONDS]\n"
               "         [--workers N]\n");
  std::exit(2);
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&] {
      if (i + 1 >= argc) usage();
      return std::atoi(argv[++i]);
    };
    if (arg == "--stations")
      s.stations = number();
    else if (arg == "--simulate")
      s.simulate = true;
    else if (arg == "--direct")
      s.direct = true;
    else if (arg == "--listen")
      s.listen = true;
    else if (arg == "--poll")
      s.poll = number();
    else if (arg == "--release-after")
      s.releaseAfter = number();
    else if (arg == "--pool")
      s.poolSize = number();
    else if (arg == "--rate")
      s.linesPerSecond = number();
    else if (arg == "--steady")
      s.steadySeconds = number();
    else if (arg == "--outage")
      s.outageSeconds = number();
    else if (arg == "--workers")
      s.workers = number();
    else
      usage();
  }
  if (s.stations < 1 || s.poll < 1 || s.releaseAfter < 1 || s.linesPerSecond < 1 || s.workers < 1)
    usage();
  if (s.listen && !s.direct) {
    std::fprintf(stderr, "bench_lab_scale: --listen goes with --direct (a pooler drops notices)\n");
    std::exit(2);
  }
  if (s.simulate && s.listen) usage();
  return s;
}

constexpr const char* kInotifyLimit = "/proc/sys/fs/inotify/max_user_instances";
int inotifyBefore = 0;

// 1,000 syncs, a pooler's clients, a simulated district's connections: a descriptor each.
void raiseLimits(const Settings& settings) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // Without CAP_SYS_RESOURCE the hard limit is as far as it goes; a simulated district holds
  // only the connections of its stations busy at the moment.
  const rlim_t want = static_cast<rlim_t>(settings.stations) * 2 + 10'000;
  const rlim_t least = settings.simulate ? 10'000 : static_cast<rlim_t>(settings.stations) + 1'000;
  files.rlim_cur = std::min(files.rlim_max, want);
  if (setrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < least)
    die("needs " + std::to_string(least) + " open files (ulimit -n)");
  if (settings.simulate) return;
  // One inotify instance a sync, all of them this user's, beside what others have.
  const int needed = settings.stations + 200;
  std::ifstream limit(kInotifyLimit);
  int instances = 0;
  limit >> instances;
  if (instances >= needed) return;
  std::ofstream raise(kInotifyLimit);
  if (geteuid() != 0 || !(raise << needed << std::endl)) {
    std::fprintf(stderr,
                 "bench_lab_scale: %d syncs need as many inotify instances, and a user may have "
                 "%d: raise %s\n",
                 settings.stations, instances, kInotifyLimit);
    std::exit(1);
  }
  std::fprintf(stderr, "raised %s from %d to %d for the run\n", kInotifyLimit, instances, needed);
  inotifyBefore = instances;
}

// The limit as it was, at the end.
void restoreLimits() {
  if (inotifyBefore > 0) std::ofstream(kInotifyLimit) << inotifyBefore << std::endl;
}

struct Written {
  std::vector<std::vector<double>> at;  // each station's lines' times, seq - 1
  std::int64_t total = 0;
};

// Lines at `rate` a second on random stations until `until` says stop; their times noted.
void writeLines(Fleet& fleet, Written& written, int rate, std::mt19937& random,
                const std::function<bool(double elapsed)>& until) {
  std::uniform_int_distribution<int> station(0, static_cast<int>(written.at.size()) - 1);
  const auto start = Clock::now();
  std::int64_t done = 0;
  for (;;) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (until(elapsed)) return;
    const auto due = static_cast<std::int64_t>(elapsed * rate);
    for (; done < due; ++done) {
      const int s = station(random);
      const std::int64_t seq = static_cast<std::int64_t>(written.at[s].size()) + 1;
      written.at[s].push_back(wallSeconds());
      fleet.addLine(s, seq, usageLine(seq));
      ++written.total;
    }
    nap(1ms);
  }
}

std::int64_t serverLines(pqxx::connection& db) {
  return pqxx::nontransaction(db)
      .exec1("SELECT count(*) FROM events WHERE station NOT LIKE 'idle-%'")[0]
      .as<std::int64_t>();
}

// Waits until the server holds `count` of the fleet's lines; the seconds it took.
double untilServerHas(const Lab& lab, std::int64_t count, std::chrono::seconds limit) {
  const auto start = Clock::now();
  std::unique_ptr<pqxx::connection> db;
  for (;;) {
    try {
      if (!db) db = std::make_unique<pqxx::connection>(lab.adminConninfo);
      if (serverLines(*db) >= count) break;
    } catch (const std::exception&) {
      db.reset();
    }
    if (Clock::now() - start > limit)
      die("the server never had all " + std::to_string(count) + " lines");
    nap(50ms);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

struct Check {
  std::int64_t missing = 0, extra = 0;  // lines written that the server lacks; rows it has besides
  std::vector<double> latency;          // seconds, the lines of the steady phase
};

// Every row the server holds against every line written.
Check check(const Lab& lab, const Written& written, double steadyFrom, double steadyTo) {
  Check result;
  std::map<std::string, int> index;
  for (std::size_t i = 0; i < written.at.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%05zu", i);
    index[name] = static_cast<int>(i);
  }
  std::vector<std::int64_t> seen(written.at.size(), 0);
  pqxx::connection db(lab.adminConninfo);
  pqxx::work tx(db);
  tx.exec(
      "DECLARE rows NO SCROLL CURSOR FOR SELECT station, seq, line, extract(epoch FROM received) "
      "FROM events WHERE station NOT LIKE 'idle-%' ORDER BY station, seq");
  for (;;) {
    const pqxx::result batch = tx.exec("FETCH 10000 FROM rows");
    if (batch.empty()) break;
    for (const auto& row : batch) {
      const auto found = index.find(row[0].c_str());
      const auto seq = row[1].as<std::int64_t>();
      if (found == index.end() || seq < 1 ||
          seq > static_cast<std::int64_t>(written.at[found->second].size()) ||
          row[2].as<std::string>() != usageLine(seq)) {
        ++result.extra;
        continue;
      }
      ++seen[found->second];
      const double at = written.at[found->second][seq - 1];
      if (at >= steadyFrom && at < steadyTo) result.latency.push_back(row[3].as<double>() - at);
    }
  }
  for (std::size_t i = 0; i < written.at.size(); ++i)
    result.missing += static_cast<std::int64_t>(written.at[i].size()) - seen[i];
  return result;
}

void series(const char* what, const std::vector<int>& counts) {
  std::fprintf(stderr, "%s:", what);
  for (int count : counts) std::fprintf(stderr, " %d", count);
  std::fprintf(stderr, "\n");
}

void row(const char* what, const std::string& figure) {
  std::printf("| %s | %s |\n", what, figure.c_str());
}

// The machine's load, as uptime tells it: others' builds share its cores.
std::string load() {
  std::ifstream file("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  file >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", one, five, fifteen);
  return text;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

int bench(const Settings& settings) {
  raiseLimits(settings);
  const std::string loadBefore = load();
  BenchLab benchLab(settings);
  const Lab& lab = benchLab.lab();
  std::unique_ptr<Fleet> fleet =
      settings.simulate ? simulatedFleet(settings, lab) : processFleet(settings, lab);
  Probe probe(lab, benchLab.serverFolder());
  std::mt19937 random(7);
  Written written;
  written.at.resize(settings.stations);

  std::fprintf(stderr, "starting %d stations\n", settings.stations);
  const auto startAt = Clock::now();
  fleet->start();
  for (int s = 0; s < settings.stations; ++s) {
    written.at[s].push_back(wallSeconds());
    fleet->addLine(s, 1, usageLine(1));
  }
  written.total = settings.stations;
  untilServerHas(lab, written.total, 600s);
  const double cameUp = std::chrono::duration<double>(Clock::now() - startAt).count();

  std::fprintf(stderr, "steady: %d lines a second for %d s\n", settings.linesPerSecond,
               settings.steadySeconds);
  const std::string saved = settingsFile(3);
  const double steadyFrom = wallSeconds();
  double savedAt = 0;
  std::vector<double> reached;  // seconds after the save until that many stations held it
  double lookedAt = 0;
  auto look = [&] {
    if (wallSeconds() - lookedAt < 0.1) return;
    lookedAt = wallSeconds();
    for (int held = fleet->holding(saved); static_cast<int>(reached.size()) < held;)
      reached.push_back(lookedAt - savedAt);
  };
  writeLines(*fleet, written, settings.linesPerSecond, random, [&](double elapsed) {
    if (savedAt == 0 && elapsed >= 5) {
      savedAt = wallSeconds();
      fleet->save(saved);
    }
    if (savedAt > 0) look();
    return elapsed >= settings.steadySeconds;
  });
  const double steadyTo = wallSeconds();
  while (static_cast<int>(reached.size()) < settings.stations &&
         wallSeconds() < savedAt + 2.0 * settings.poll + 30) {
    nap(100ms);
    look();
  }
  untilServerHas(lab, written.total, 300s);

  std::optional<double> wakeups;
  if (!settings.simulate) {
    std::fprintf(stderr, "idle syncs\n");
    wakeups = fleet->idleWakeups();
  }

  std::fprintf(stderr, "the server away for %d s\n", settings.outageSeconds);
  const double outageFrom = wallSeconds();
  probe.away(true);
  benchLab.stopServer();
  writeLines(*fleet, written, settings.linesPerSecond, random,
             [&](double elapsed) { return elapsed >= settings.outageSeconds; });
  benchLab.startServer();
  probe.away(false);
  const double backAt = wallSeconds();
  const double caughtUp = untilServerHas(lab, written.total, 600s);
  const double caughtUpAt = wallSeconds();
  nap(1s);

  const Probe::Figures figures = probe.figures();
  const Check checked = check(lab, written, steadyFrom, steadyTo);
  // Attempts a second: the stations' log-ins as their syncs make them (a simulated one's
  // rounds log in anew each, which a sync holding its connection would not) and the
  // connections the server took (the bench's report among them, one a second).
  const std::vector<double> serverTimes = logTimes(benchLab.serverLog(), "connection received");
  const Rate serverAfter = rate(serverTimes, backAt, caughtUpAt);
  Rate awayLogIns, afterLogIns;
  if (!settings.direct) {
    const std::vector<double> pooled =
        logTimes(benchLab.poolerLog(), "login attempt: db=district user=turnstile_station");
    const std::optional<std::vector<double>> own = fleet->logIns();
    const std::vector<double>& logIns = own ? *own : pooled;
    awayLogIns = rate(logIns, outageFrom, backAt);
    afterLogIns = rate(logIns, backAt, caughtUpAt);
    if (own) {
      series("all log-ins at the pooler a second while the server was away",
             rate(pooled, outageFrom, backAt).perSecond);
      series("all log-ins at the pooler a second after the restart",
             rate(pooled, backAt, caughtUpAt).perSecond);
    }
    series("stations' log-ins a second while the server was away", awayLogIns.perSecond);
    series("stations' log-ins a second after the restart", afterLogIns.perSecond);
  }
  series("connections to the server a second after the restart", serverAfter.perSecond);
  auto mostAndAverage = [](const Rate& r) {
    return std::to_string(r.most) + format(" / %.1f", r.average);
  };

  std::printf("\n%d %s, %s%s, poll %d s, release after %d s%s, %d lines/s\n\n", settings.stations,
              settings.simulate ? "simulated stations" : "turnstile-sync processes",
              settings.direct ? "direct to the server" : "through PgBouncer (transaction mode)",
              settings.listen ? " holding LISTEN" : "", settings.poll, settings.releaseAfter,
              settings.direct ? "" : (", pool " + std::to_string(settings.poolSize)).c_str(),
              settings.linesPerSecond);
  std::printf("| Measured | Figure |\n|---|---|\n");
  row("every station's first line on the server", format("%.1f s", cameUp));
  row("server backends at most (the stations' role)",
      std::to_string(figures.backends) + " (" + std::to_string(figures.stationBackends) + ")");
  row("lines written", std::to_string(written.total));
  row("lines missing / rows besides them",
      std::to_string(checked.missing) + " / " + std::to_string(checked.extra));
  row("a line's latency, median / p99 (steady)",
      format("%.1f ms", quantile(checked.latency, 0.5) * 1000) + " / " +
          format("%.1f ms", quantile(checked.latency, 0.99) * 1000));
  const bool allReached = static_cast<int>(reached.size()) == settings.stations;
  const std::string saveRow =
      "a save at every station (1.5 poll periods: " + format("%.0f s)", 1.5 * settings.poll);
  row(saveRow.c_str(), allReached ? format("%.1f s", reached.back())
                                  : std::to_string(reached.size()) + " of " +
                                        std::to_string(settings.stations) + " by the end");
  const std::string goal = format(" (N/10: %.0f)", settings.stations / 10.0);
  if (!settings.direct) {
    row(("the server away: stations' log-ins, most in a second / average" + goal).c_str(),
        mostAndAverage(awayLogIns));
    row(("after the restart, until every line: stations' log-ins, most / average" + goal).c_str(),
        mostAndAverage(afterLogIns));
  }
  row("after the restart, until every line: connections to the server, most / average",
      mostAndAverage(serverAfter));
  row("after the restart: until the server has every line", format("%.1f s", caughtUp));
  row("report log-ins, one a second, refused",
      std::to_string(figures.reportsRefused) + " of " + std::to_string(figures.reports) +
          format(" (slowest %.3f s)", figures.slowestReport));
  row("server memory at most, Pss (Rss summed)",
      format("%.0f MiB", figures.pssMiB) + format(" (%.0f MiB)", figures.rssMiB));
  row("idle wakeups of a sync (its own poll and release)",
      wakeups ? format("%.2f /s", *wakeups) : "no sync process (simulated)");
  if (auto steady = fleet->lateness(steadyFrom, steadyTo)) {
    const std::vector<double> after = *fleet->lateness(backAt, caughtUpAt);
    row("simulated rounds begun late, p99 / most (steady; after the restart)",
        format("%.0f ms", quantile(*steady, 0.99) * 1000) +
            format(" / %.0f ms", quantile(*steady, 1) * 1000) +
            format("; %.0f ms", quantile(after, 0.99) * 1000) +
            format(" / %.0f ms", quantile(after, 1) * 1000));
  }
  row("the machine's load average at the start; at the end", loadBefore + "; " + load());
  return checked.missing == 0 && checked.extra == 0 ? 0 : 1;
}

}  // namespace
}  // namespace scale

int main(int argc, char** argv) {
  int status = 1;
  scale::endOnSignals();
  try {
    status = scale::bench(scale::parse(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_lab_scale: %s\n", error.what());
  }
  scale::restoreLimits();
  return status;
}
