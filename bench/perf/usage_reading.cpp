// SPDX-License-Identifier: GPL-3.0-or-later
// bench_usage [--runs N] [--out FILE | --no-write] [--beside]: reads a usage log of a million
// lines back, against `wc -l` on the same file in the same run, and takes turnstile-report's
// peak memory for 10^5 and 10^6 lines. Prints a table and writes it into docs/performance.md, in
// its own section. Every time is the median of N runs (default 11), the two taken in turn. --beside
// adds this build's table to the section another build wrote, for a second build type.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/perf/measure.h"
#include "storage/usage_log.h"
#include "testing/temp_folder.h"
#include "usage/log_reader.h"
#include "usage/sessions.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "## Reading the usage log back";
constexpr const char* kBeside = "### Built as ";
constexpr int kUsers = 200;
constexpr int kDays = 365;

// A year of one busy station: 200 users, a few with long names, sessions of 5 to 300
// minutes, some across midnight, one in fifty cut short, one line in ten thousand damaged.
std::string makeLog(long lines) {
  std::string log;
  log.reserve(static_cast<std::size_t>(lines) * 90);
  std::uint64_t seed = 12345;
  const auto next = [&seed](std::uint64_t range) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % range;
  };
  std::vector<std::string> names;
  for (int i = 0; i < kUsers; ++i) {
    char name[64];
    if (i % 25 == 0) {
      std::snprintf(name, sizeof name, "Maximilian Alexander Fitzgerald %03d", i);
    } else {
      std::snprintf(name, sizeof name, "user%03d", i);
    }
    names.push_back(name);
  }
  const long sessionsPerDay = std::max(1L, lines / 2 / kDays);
  long written = 0;
  long dayIndex = 0;
  const auto append = [&](const std::string& text) {
    log += '"';
    log += text;
    log += "\"\r\n";
    ++written;
  };
  while (written < lines) {
    const int day = static_cast<int>(dayIndex % kDays);
    const int month = day / 28 % 12 + 1, dom = day % 28 + 1;
    const int year = 2026 + static_cast<int>(dayIndex / kDays);
    char date[32], nextDate[32];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", month, dom, year);
    const int tomorrow = day + 1;
    std::snprintf(nextDate, sizeof nextDate, "%02d-%02d-%04d", tomorrow / 28 % 12 + 1,
                  tomorrow % 28 + 1, year);
    for (long s = 0; s < sessionsPerDay && written < lines; ++s) {
      const std::string& name = names[next(kUsers)];
      const int start = static_cast<int>(480 + next(900));
      const int minutes = static_cast<int>(5 + next(296));
      const int end = start + minutes;
      char in[8], out[8];
      std::snprintf(in, sizeof in, "%02d:%02d", start / 60, start % 60);
      std::snprintf(out, sizeof out, "%02d:%02d", end / 60 % 24, end % 60);
      const char* outDate = end >= 1440 ? nextDate : date;
      append(storage::loginLine(1, name, in, date));
      if (written % 10000 == 5) {
        log += "\"Name: " + name + " Logged Ou\r\n";
        ++written;
      }
      if (written >= lines) break;
      if (next(50) == 0) {
        append(storage::emergencyLine(1, name, out, outDate, minutes));
      } else {
        append(storage::logoutLine(1, name, out, outDate, std::to_string(minutes)));
      }
    }
    ++dayIndex;
  }
  return log;
}

// The peak resident set of a program, spawned by fork and exec rather than posix_spawn: a
// vfork child's peak is the whole benchmark's, which has held the logs in memory.
double peakMegabytes(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed");
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

class Counting : public usage::EventSink, public usage::SessionSink {
 public:
  Counting() : pairing_(0, *this) {}
  void event(const usage::Event& e) override { pairing_.add(e); }
  void unreadable(std::uint64_t, std::string_view) override {}
  void session(const usage::Session& s) override {
    ++sessions;
    minutes += s.minutes;
  }
  void finish() { pairing_.finish(); }
  std::uint64_t sessions = 0;
  std::int64_t minutes = 0;

 private:
  usage::Pairing pairing_;
};

struct Figures {
  long lines = 0;
  double megabytes = 0;
  double wc = 0, reading = 0, report = 0;
  double fastestWc = 0, fastestReading = 0;
  std::string loadBefore, loadAfter;
  double wcPeak = 0, peakSmall = 0, peakLarge = 0;
  long smallLines = 0;
  int runs = 0;
  bench::Machine machine;
};

std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
  return text;
}

std::string ratio(double a, double b) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", b > 0 ? a / b : 0);
  return text;
}

std::string mb(double megabytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", megabytes);
  return text;
}

// The load averages over 1, 5 and 15 minutes: how busy the shared machine was.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return in ? one + ", " + five + ", " + fifteen : "unknown";
}

double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

std::string table(const Figures& f) {
  std::ostringstream out;
  const std::string target = f.reading / f.wc <= 3 ? "≤ 3: met" : "≤ 3: not met";
  const std::string reportTarget = f.report / f.wc <= 3 ? "≤ 3: met" : "≤ 3: not met";
  out << "| Measure | Turnstile | Baseline | Ratio | Target |\n|---|---|---|---|---|\n"
      << "| Reading " << f.lines << " lines (" << mb(f.megabytes)
      << "): map, lines to events, events to sessions | " << ms(f.reading) << " | " << ms(f.wc)
      << ", `wc -l` on the same file | " << ratio(f.reading, f.wc) << " | " << target << " |\n"
      << "| `turnstile-report --csv` on that log, the whole process | " << ms(f.report) << " | "
      << ms(f.wc) << ", `wc -l` | " << ratio(f.report, f.wc) << " | " << reportTarget << " |\n"
      << "| The same reading, the fastest of its runs | " << ms(f.fastestReading) << " | "
      << ms(f.fastestWc) << ", the fastest `wc -l` | " << ratio(f.fastestReading, f.fastestWc)
      << " | |\n"
      << "| Peak memory of `turnstile-report --csv`, " << f.smallLines << " lines | "
      << mb(f.peakSmall) << " | " << mb(f.wcPeak) << ", `wc -l` | " << ratio(f.peakSmall, f.wcPeak)
      << " | |\n"
      << "| Peak memory of `turnstile-report --csv`, " << f.lines << " lines | " << mb(f.peakLarge)
      << " | " << mb(f.peakSmall) << ", the same for " << f.smallLines << " lines | "
      << ratio(f.peakLarge, f.peakSmall) << " | grows with users × days, not lines |\n";
  return out.str();
}

std::string section(const Figures& f) {
  std::ostringstream out;
  const double perLine = (f.reading - f.wc) / static_cast<double>(f.lines) * 1e9;
  out << kSection << "\n\n"
      << "Made by `bench_usage` (`build/default/bench/perf/bench_usage`), which writes this "
         "section; `bench_report` keeps it when it writes the rest of the page.\n\n"
      << "- Date: " << f.machine.date << "\n- Machine: " << f.machine.processors
      << " processors (nproc), " << f.machine.cpu << ", " << f.machine.kernel
      << "\n- Load average (1, 5, 15 minutes): " << f.loadBefore << " before, " << f.loadAfter
      << " after; the machine is shared with other builds"
      << "\n- Built: " << BUILD_TYPE << " (" << BUILD_FLAGS << ")"
      << "\n- Files on: " << f.machine.fileSystem << " (the temporary folder), in the page cache"
      << "\n- Each time: the median of " << f.runs << " runs, taken in turn with its baseline\n\n"
      << table(f) << "\n"
      << "- **The log**: a year of one busy station made by the benchmark: " << kUsers
      << " users (one in 25 with a name that pushes the prefix past 40 characters), sessions "
         "of 5 to 300 minutes, some across midnight, one in fifty closed by an emergency line, "
         "one damaged line in ten thousand; CR LF line ends.\n"
      << "- **Reading**: `LogFile::open` maps the file, `LogFile::read` hands each line to the "
         "event parser and the events to the pairing, whose sessions are counted; in the "
         "benchmark's own process, so it is the library's cost alone. One pass: a line as the "
         "writer makes it has its closing quote and line end where its prefix and kind put "
         "them, so they are checked there instead of searched for (any other line is searched "
         "for its end); it is read in place, its words compared by fixed-place loads, its stamp's "
         "twelve digits checked a word at a "
         "time, its minutes taken from the last eight bytes at once and the name's end found "
         "by one look at the 40-character prefix; any other line (damaged, blanks after its "
         "quote, a point in its minutes) goes through the general parser, which gives the same "
         "events. Each name is looked up in a small table by a hash of its bytes where they "
         "lie, the session is made in line with the pairing, and nothing is allocated per line; "
         "the mapped pages already read leave the "
         "resident set a megabyte at a time.\n"
      << "- **`turnstile-report --csv`**: the whole program, spawned and waited for, with its "
         "sums by user, day and hour and the heat map's, output to /dev/null. The baseline is "
         "`wc -l FILE` spawned the same way, which counts the line ends and nothing else.\n"
      << "- **The fastest runs**: on a shared machine the median follows the other builds' load; "
         "the fastest run of each is the nearest to the code's own cost.\n"
      << "- **Peak memory**: the maximum resident set size that `wait4` reports for the child. "
         "The logs of "
      << f.smallLines << " and " << f.lines
      << " lines cover the same users and days, so the memory should not follow the lines; "
         "what grows is bounded: the flagged sessions and unreadable lines kept for listing "
         "(at most 5000 of each, the rest counted).\n"
      << (f.reading / f.wc <= 3
              ? ""
              : "- **The target of 3 times `wc -l`** is not met in the median: beyond what `wc "
                "-l` does (map or read the bytes and find the line ends, which the reading does "
                "as fast), the reading spends about " +
                    std::to_string(static_cast<int>(perLine)) +
                    " ns a line on checking its form, date and time and pairing it by name, "
                    "much of it waiting on memory, which the other builds on the machine share.\n");
  return out.str();
}

// This build's table and heading, to stand in the section that another build wrote.
std::string besideSection(const Figures& f) {
  std::ostringstream out;
  out << kBeside << BUILD_TYPE << "\n\n"
      << "The same measures by a `" << BUILD_TYPE << "` build (" << BUILD_FLAGS << "), run "
      << f.machine.date << ", load average " << f.loadBefore << " before and " << f.loadAfter
      << " after, each time the median of " << f.runs << " runs:\n\n"
      << table(f);
  return out.str();
}

// The page with this section put in place of an older one, or added at the end. A section
// after it, written by other hands, stays where it is.
void writeSection(const std::string& path, const std::string& text, bool beside) {
  std::ifstream in(path, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), {});
  const std::size_t at = page.find(std::string("\n") + kSection);
  if (beside && at == std::string::npos)
    throw std::runtime_error(path + " has no section to add to");
  std::string after;
  if (at != std::string::npos) {
    const std::size_t next = page.find("\n## ", at + 1);
    if (next != std::string::npos) {
      after = page.substr(next + 1);
      page.erase(next + 1);
    }
  }
  if (beside) {
    // In the section, in place of an older table of the same build type.
    const std::size_t old = page.find(std::string("\n") + kBeside + BUILD_TYPE + "\n", at);
    if (old != std::string::npos) {
      const std::size_t next = page.find(std::string("\n") + kBeside, old + 1);
      page.erase(old + 1, next == std::string::npos ? std::string::npos : next - old);
    }
  } else if (at != std::string::npos) {
    page.erase(at + 1);
  }
  if (!page.empty() && page.back() != '\n') page += '\n';
  if (!page.empty() && page.compare(page.size() - 2, 2, "\n\n") != 0) page += '\n';
  page += text;
  if (!after.empty()) page += (page.back() == '\n' ? "\n" : "\n\n") + after;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << page;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool readOnce(const fs::path& file, std::uint64_t expectedSessions) {
  usage::LogFile log;
  if (!log.open(file).ok()) return false;
  Counting counting;
  log.read(counting);
  counting.finish();
  return expectedSessions == 0 || counting.sessions == expectedSessions;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  std::string out = REPORT_PATH;
  long lines = 1000000;
  bool beside = false;
  std::string logOnly;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(3, std::atoi(argv[++i]));
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--beside") {
      beside = true;
    } else if (arg == "--no-write") {
      out.clear();
    } else if (arg == "--lines" && i + 1 < argc) {
      lines = std::max(1000L, std::atol(argv[++i]));
    } else if (arg == "--write-log" && i + 1 < argc) {
      logOnly = argv[++i];
    } else {
      std::cerr << "usage: bench_usage [--runs N] [--lines N] [--out FILE | --no-write] "
                   "[--beside] [--write-log FILE]\n";
      return 2;
    }
  }
  if (!logOnly.empty()) {
    // The log alone, to look at or to time by hand.
    std::ofstream(logOnly, std::ios::binary) << makeLog(lines);
    return 0;
  }
  try {
    testsupport::TempFolder folder("bench-usage");
    Figures f;
    f.runs = runs;
    f.lines = lines;
    f.smallLines = lines / 10;
    f.machine = bench::describeMachine(folder.path().string());
    const fs::path large = folder / "large.txt", small = folder / "small.txt";
    {
      const std::string log = makeLog(lines);
      f.megabytes = static_cast<double>(log.size()) / 1e6;
      std::ofstream(large, std::ios::binary) << log;
      std::ofstream(small, std::ios::binary) << makeLog(f.smallLines);
    }
    Counting first;
    {
      usage::LogFile log;
      if (!log.open(large).ok()) throw std::runtime_error("cannot open the log");
      log.read(first);
      first.finish();
    }
    const std::vector<std::string> wc = {"/usr/bin/wc", "-l", large.string()};
    const std::vector<std::string> report = {TURNSTILE_REPORT, "--csv", large.string()};
    std::vector<double> wcTimes, readTimes, reportTimes, wcPeaks;
    f.loadBefore = loadAverage();
    for (int run = -1; run < runs; ++run) {  // the first round warms up
      const bench::ProcessRun w = bench::runProcess(wc, {});
      const double r = bench::timeOnce([&] { return readOnce(large, first.sessions); });
      const bench::ProcessRun p = bench::runProcess(report, {});
      if (!w.ok || !p.ok) throw std::runtime_error("wc or turnstile-report failed");
      if (run < 0) continue;
      wcTimes.push_back(w.seconds);
      readTimes.push_back(r);
      reportTimes.push_back(p.seconds);
    }
    f.wc = bench::median(wcTimes);
    f.reading = bench::median(readTimes);
    f.fastestWc = fastest(wcTimes);
    f.fastestReading = fastest(readTimes);
    f.report = bench::median(reportTimes);
    std::vector<double> smallPeaks, largePeaks;
    for (int run = 0; run < 3; ++run) {
      smallPeaks.push_back(peakMegabytes({TURNSTILE_REPORT, "--csv", small.string()}));
      largePeaks.push_back(peakMegabytes(report));
      wcPeaks.push_back(peakMegabytes(wc));
    }
    f.peakSmall = bench::median(smallPeaks);
    f.peakLarge = bench::median(largePeaks);
    f.wcPeak = bench::median(wcPeaks);
    f.loadAfter = loadAverage();

    std::cout << table(f);
    std::cerr << first.sessions << " sessions, " << first.minutes << " minutes\n";
    if (!out.empty()) {
      writeSection(out, beside ? besideSection(f) : section(f), beside);
      std::cerr << "written to " << out << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "bench_usage: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
