// SPDX-License-Identifier: GPL-3.0-or-later
// bench_usage [--runs N] [--lines N] [--out FILE | --no-write] [--beside]: reads a usage log of
// a million lines back, against `wc -l` on the same file in the same run, takes
// turnstile-report's peak memory for a tenth of the lines and all of them, and sets beside it
// what a supervisor would use instead for the per-user totals: `ac -p` on the same sessions in
// a wtmp file, and SQLite summing them with one GROUP BY, checking that the totals agree.
// Prints the tables and writes them into docs/performance.md, in its own section. Every time is
// the median of N runs (default 21), taken in turn forwards and backwards (ABBA). --beside adds
// this run's table to the section another run wrote: another build type, or --lines 10000000.
// --write-log FILE writes the log alone.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/perf/measure.h"
#include "bench/perf/usage_others.h"
#include "storage/usage_log.h"
#include "testing/temp_folder.h"
#include "usage/log_reader.h"
#include "usage/sessions.h"

namespace fs = std::filesystem;

namespace {

// writeSection looks for this text at the start of a line to find the section an earlier run
// wrote, and section() begins with it. Change it and the old section stays on the page with a
// second one added after it.
constexpr const char* kSection = "## Reading the usage log back";
// Marks the start of each table added with --beside. writeSection takes the next line that begins
// with it as the end of the table before, so a table's own text must not begin a line with it.
constexpr const char* kBeside = "### ";
constexpr int kUsers = 200;
constexpr long kDefaultLines = 1000000;
// Above it the others are left out: the wtmp file of 10^7 lines would take 4 GB.
constexpr long kMostLinesForOthers = 2000000;
constexpr int kDays = 365;

// A year of one busy station: 200 users, a few with long names, sessions of 5 to 300
// minutes, some across midnight, one in fifty cut short, one line in ten thousand damaged.
std::string makeLog(long lines) {
  // Returns the text of a log of about that many lines. Each session is a log-in directly followed
  // by its log-out or emergency line, so sessions of one user can overlap in time but their lines
  // never interleave.
  std::string log;
  // A guess at the bytes a line takes, to spare the string its regrowth; a longer log would still
  // fit, at the cost of copies.
  log.reserve(static_cast<std::size_t>(lines) * 90);
  // A fixed seed, so the same number of lines gives the same log in each run and times can be
  // compared between builds.
  std::uint64_t seed = 12345;
  // A linear congruential generator that wraps modulo 2^64. Its low bits repeat after short
  // periods, so the result is taken from the upper 31 bits. It gives 0 to range - 1; range must
  // not be 0.
  const auto next = [&seed](std::uint64_t range) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % range;
  };
  std::vector<std::string> names;
  for (int i = 0; i < kUsers; ++i) {
    char name[64];
    // Users 0, 25 and so on to 175 get the long name, 8 of the 200. Its text before the number is
    // 32 bytes with the last blank, so these names differ only from the 33rd byte on.
    if (i % 25 == 0) {
      std::snprintf(name, sizeof name, "Maximilian Alexander Fitzgerald %03d", i);
    } else {
      std::snprintf(name, sizeof name, "user%03d", i);
    }
    names.push_back(name);
  }
  // Two lines a session: a million lines give 1000000 / 2 / 365 = 1369 sessions a day. The floor
  // of 1 is needed for a log of under 730 lines, where the division gives 0 and the loop below
  // would never write a line.
  const long sessionsPerDay = std::max(1L, lines / 2 / kDays);
  long written = 0, logins = 0;
  long dayIndex = 0;
  // Adds the quotes and the CR LF around a line's text and counts it, so the text must come
  // without them.
  const auto append = [&](const std::string& text) {
    log += '"';
    log += text;
    log += "\"\r\n";
    ++written;
  };
  // The number of lines ends the log, not the number of days: with a million lines the 365 days
  // hold slightly fewer, and the rest falls into the next year.
  while (written < lines) {
    const int day = static_cast<int>(dayIndex % kDays);
    // Months of 28 days, so that each date made exists in whatever month it falls: day 30 gives
    // month 30 / 28 + 1 = 2 and day 30 % 28 + 1 = 3, 02-03.
    const int month = day / 28 % 12 + 1, dom = day % 28 + 1;
    const int year = 2026 + static_cast<int>(dayIndex / kDays);
    char date[32], nextDate[32];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", month, dom, year);
    const int tomorrow = day + 1;
    std::snprintf(nextDate, sizeof nextDate, "%02d-%02d-%04d", tomorrow / 28 % 12 + 1,
                  tomorrow % 28 + 1, year);
    for (long s = 0; s < sessionsPerDay && written < lines; ++s) {
      const std::string& name = names[next(kUsers)];
      // Minutes since midnight, from 480 (08:00) to 1379 (22:59). With at most 300 minutes added,
      // a session ends by minute 1679 (03:59 of the next day), so it crosses one midnight at most
      // and nextDate is enough.
      const int start = static_cast<int>(480 + next(900));
      const int minutes = static_cast<int>(5 + next(296));
      const int end = start + minutes;
      char in[8], out[8];
      std::snprintf(in, sizeof in, "%02d:%02d", start / 60, start % 60);
      // The hour wraps at midnight: an end at minute 1500 is 1500 / 60 % 24 = 1, written 01:00
      // with the next day's date.
      std::snprintf(out, sizeof out, "%02d:%02d", end / 60 % 24, end % 60);
      const char* outDate = end >= 1440 ? nextDate : date;
      append(storage::loginLine(1, name, in, date));
      // Counted by the log-ins: a count of lines would lose step at the first damaged one.
      if (++logins % 5000 == 0) {
        // Written without append, since a damaged line lacks its closing quote. It stands between
        // a log-in and its log-out, so it has to be counted here by hand.
        log += "\"Name: " + name + " Logged Ou\r\n";
        ++written;
      }
      // The limit can fall between the two lines of a session, and then the log ends with a log-in
      // that nothing closes.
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
  // execv wants a list of pointers that ends in a null one. They point into argv's own strings,
  // which the child has as its copy after the fork, and execv does not change them, so the
  // const_cast does no harm.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    // In the child: its output goes to /dev/null so that printing to a terminal plays no part. If
    // execv returns, it has failed, and _exit ends the child with 127 without flushing the
    // parent's buffered output a second time or running its destructors.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, where getrusage for children would give the largest
  // of all so far. A program that was killed or returned an error throws, so its peak never enters
  // a median.
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed");
  // Linux gives ru_maxrss in units of 1024 bytes, so the result is in units of 1024 * 1024 bytes,
  // while main divides the log's size by 1e6.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Stands at both ends of the pairing: the reader hands it events, it passes them to pairing_, and
// the sessions made of them come back through session() to be counted. The order is read, then
// finish(), then a look at the totals.
class Counting : public usage::EventSink, public usage::SessionSink {
 public:
  // Keeping is off unless asked for, because a copy of each session costs time and memory that the
  // timed readings must not include.
  explicit Counting(bool keep = false) : keep_(keep), pairing_(0, *this) {}
  void event(const usage::Event& e) override { pairing_.add(e); }
  // Damaged lines are passed over: they neither stop the reading nor enter the counts.
  void unreadable(std::uint64_t, std::string_view) override {}
  void session(const usage::Session& s) override {
    ++sessions;
    minutes += s.minutes;
    // A session without minutes is counted above but not kept, since it would add nothing to a
    // user's sum. The name is copied into a string of its own, so it does not depend on the
    // reader's memory.
    if (keep_ && s.minutes > 0) kept.push_back({std::string(s.name), s.from(), s.minutes});
  }
  // Call it once the whole log is read; the callers here take the counts only after it.
  void finish() { pairing_.finish(); }
  std::uint64_t sessions = 0;
  std::int64_t minutes = 0;
  std::vector<bench::UsedSession> kept;  // those with minutes, when asked for

 private:
  bool keep_;
  usage::Pairing pairing_;
};

// What a supervisor would use instead, each timed as a whole process.
struct Other {
  // No line break may stand in this or in an argument below: othersMadeApart passes them between
  // processes one to a line.
  std::string measure;  // the row's text
  std::vector<std::string> argv;
  // Both stay 0 until main has run the program: the seconds are a median of the timed rounds, the
  // peak a median of three runs apart from them.
  double seconds = 0, peak = 0;
};

// All that one run measured. main fills it step by step, and the functions that make the tables
// and the sections only read it, so the terminal and the page show the same numbers.
struct Figures {
  long lines = 0;
  double megabytes = 0;
  // Medians in seconds: `wc -l`, the reading in this process, and the report as a whole process.
  double wc = 0, reading = 0, report = 0;
  double fastestWc = 0, fastestReading = 0;
  std::string loadBefore, loadAfter;
  double wcPeak = 0, peakSmall = 0, peakLarge = 0;
  long smallLines = 0;
  int runs = 0;
  bench::Machine machine;
  // In the order of the measures in main, where entry i has its times at place 3 + i.
  std::vector<Other> others;  // empty when not measured
  std::string agreement;      // how the totals compare
};

// Takes seconds: 0.0123 gives "12.3 ms".
std::string ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
  return text;
}

// 30 against 12 gives "2.50". A baseline of 0 gives "0.00" instead of a division by zero.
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
  // The stream is tested after all three reads, so a missing file and one with too few fields both
  // give "unknown".
  return in ? one + ", " + five + ", " + fifteen : "unknown";
}

// The list must not be empty, or the end iterator would be read; main makes at least three timed
// runs.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

std::string table(const Figures& f) {
  std::ostringstream out;
  // Judged on the unrounded medians, while the ratio is printed to two decimals: 3.004 shows as
  // 3.00 and is still "not met". section() tests the same quotient, so its paragraph on the target
  // appears just when this says "not met".
  const std::string reportTarget = f.report / f.wc <= 3 ? "≤ 3: met" : "≤ 3: not met";
  out << "| Measure | Turnstile | Baseline | Ratio | Target |\n|---|---|---|---|---|\n"
      << "| Reading " << f.lines << " lines (" << mb(f.megabytes)
      << "), in order on one thread: lines to events, events to sessions | " << ms(f.reading)
      << " | " << ms(f.wc) << ", `wc -l` on the same file | " << ratio(f.reading, f.wc) << " | |\n"
      << "| `turnstile-report --by user --csv` on that log, the whole process | " << ms(f.report)
      << " | " << ms(f.wc) << ", `wc -l` | " << ratio(f.report, f.wc) << " | " << reportTarget
      << " |\n"
      << "| The same reading, the fastest of its runs | " << ms(f.fastestReading) << " | "
      << ms(f.fastestWc) << ", the fastest `wc -l` | " << ratio(f.fastestReading, f.fastestWc)
      << " | |\n"
      << "| Peak memory of `turnstile-report --by user --csv`, " << f.smallLines << " lines | "
      << mb(f.peakSmall) << " | " << mb(f.wcPeak) << ", `wc -l` | " << ratio(f.peakSmall, f.wcPeak)
      << " | |\n"
      << "| Peak memory of `turnstile-report --by user --csv`, " << f.lines << " lines | "
      << mb(f.peakLarge) << " | " << mb(f.peakSmall) << ", the same for " << f.smallLines
      << " lines | " << ratio(f.peakLarge, f.peakSmall)
      << " | grows with users × days, not lines |\n";
  return out.str();
}

// The per-user totals by the report and by what a supervisor would use instead.
std::string othersTable(const Figures& f) {
  std::ostringstream out;
  out << "| The per-user totals of that log by | Time | Beside `wc -l` | Peak memory |\n"
      << "|---|---|---|---|\n"
      << "| `wc -l` (the baseline) | " << ms(f.wc) << " | 1.00 | " << mb(f.wcPeak) << " |\n"
      << "| `turnstile-report --by user --csv` | " << ms(f.report) << " | " << ratio(f.report, f.wc)
      << " | " << mb(f.peakLarge) << " |\n";
  // Every row is set against the same median of `wc -l`, so the rows can be compared with one
  // another as well.
  for (const Other& o : f.others) {
    out << "| " << o.measure << " | " << ms(o.seconds) << " | " << ratio(o.seconds, f.wc) << " | "
        << mb(o.peak) << " |\n";
  }
  return out.str();
}

std::string section(const Figures& f) {
  std::ostringstream out;
  // The nanoseconds a line costs beyond `wc -l`, by elapsed time and not summed over threads: 50
  // ms against 10 ms for a million lines gives 0.04 / 1000000 * 1e9 = 40. Only the paragraph for a
  // missed target shows it.
  const double perLine = (f.report - f.wc) / static_cast<double>(f.lines) * 1e9;
  // The heading has to come first, as writeSection finds the section by it. No later line of this
  // text may begin with "## " or "### ", or the next run would take it for the end of the section
  // or for an added table.
  out << kSection << "\n\n"
      << "Made by `bench_usage` (`build/default/bench/perf/bench_usage`), which writes this "
         "section; `bench_report` keeps it when it writes the rest of the page.\n\n"
      << "- Date: " << f.machine.date << "\n- Machine: " << f.machine.processors
      << " processors (nproc), " << f.machine.cpu << ", " << f.machine.kernel
      << "\n- Load average (1, 5, 15 minutes): " << f.loadBefore << " before, " << f.loadAfter
      << " after; the machine is shared with other builds"
      << "\n- Built: " << BUILD_TYPE << " (" << BUILD_FLAGS << ")"
      << "\n- Files on: " << f.machine.fileSystem << " (the temporary folder), in the page cache"
      << "\n- Each time: the median of " << f.runs
      << " runs, taken in turn with the others, forwards in one round "
         "and backwards in the next (ABBA)\n\n"
      << table(f) << "\n"
      << (f.others.empty() ? "" : othersTable(f) + "\n- **Totals**: " + f.agreement + "\n")
      << "- **The log**: a year of one busy station made by the benchmark: " << kUsers
      << " users (one in 25 with a name that pushes the prefix past 40 characters), sessions "
         "of 5 to 300 minutes, some across midnight, one in fifty closed by an emergency line, "
         "one damaged line in ten thousand; CR LF line ends.\n"
      << "- **Reading**: `LogFile::read` reads the file a window at a time (`pread`, not through "
         "the map: a mapped page costs a fault at the first look, and giving it back a flush of "
         "every thread's TLB), hands each line to the "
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
         "lie, the session is made in line with the pairing, and nothing is allocated per "
         "line. A line of more than 64 KiB is one unreadable line, its head kept.\n"
      << "- **`turnstile-report --by user --csv`**: the whole program, spawned and waited for, "
         "with its sums by user, day and hour and the heat map's, output to /dev/null. A log "
         "this large is read in parts at once, on as many threads as the machine has up to 8, "
         "each part paired on its own and followed on in order, with a result byte for byte "
         "that of one reading in order. The baseline is `wc -l FILE` spawned the same way, "
         "which counts the line ends and nothing else.\n"
      << "- **What a supervisor would use instead**: the same sessions (those with minutes, as "
         "the report counts them) written by the benchmark as a wtmp file, a USER_PROCESS "
         "record at each start and a DEAD_PROCESS at its end, each on a terminal line of its "
         "own, read by `ac -p -f FILE` (Debian's acct); and as rows of name and minutes, "
         "imported into SQLite by `sqlite3`'s `.import` and summed by `SELECT name, "
         "SUM(minutes) FROM s GROUP BY name`, timed with the import into a database in memory "
         "and alone on a database file made beforehand. Each is the whole process, taken in "
         "turn with the others.\n"
      << "- **The fastest runs**: on a shared machine the median follows the other builds' load; "
         "the fastest run of each is the nearest to the code's own cost.\n"
      << "- **Peak memory**: the maximum resident set size that `wait4` reports for the child. "
         "The logs of "
      << f.smallLines << " and " << f.lines
      << " lines cover the same users and days, so the memory should not follow the lines; "
         "what grows is bounded: the flagged sessions and unreadable lines kept for listing "
         "(at most 5000 of each, the rest counted), which each part read at once keeps until "
         "it is followed on, and the threads' own (a window of the file, their arenas). The "
         "log of a tenth of the lines is read on fewer threads, hence its smaller peak.\n"
      << (f.report / f.wc <= 3
              ? ""
              : "- **The target of 3 times `wc -l`** is not met in the median: beyond what `wc "
                "-l` does (read the bytes and find the line ends), the program spends about " +
                    std::to_string(static_cast<int>(perLine)) +
                    " ns a line, spread over its threads, on checking each line's form, date and "
                    "time, pairing it by name and summing its session, and the threads share "
                    "the machine with its other builds.\n");
  return out.str();
}

// The heading of a table beside the section's own: the build type, and the lines when they
// are not the section's million.
std::string besideName(const Figures& f) {
  // The name is also the key by which writeSection replaces an older table. Ten million lines
  // built as Release give "10000000 lines, built as Release", which stands beside "Built as
  // Release" for the default number instead of replacing it.
  std::string name = std::string("built as ") + BUILD_TYPE;
  if (f.lines != kDefaultLines) name = std::to_string(f.lines) + " lines, " + name;
  // Only a name that starts with a letter changes; a digit stays as it is. toupper is undefined
  // for negative values, hence the cast to unsigned char.
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// This build's table and heading, to stand in the section that another build wrote.
std::string besideSection(const Figures& f) {
  std::ostringstream out;
  // The heading must be a line of its own with nothing after the name, since writeSection searches
  // for it together with its line end.
  out << kBeside << besideName(f) << "\n\n"
      << "The same measures by a `" << BUILD_TYPE << "` build (" << BUILD_FLAGS << "), on "
      << f.lines << " lines, run " << f.machine.date << ", load average " << f.loadBefore
      << " before and " << f.loadAfter << " after, each time the median of " << f.runs
      << " runs:\n\n"
      << table(f) << (f.others.empty() ? "" : "\n" + othersTable(f));
  return out.str();
}

// The page with this section put in place of an older one, or added at the end. A section
// after it, written by other hands, stays where it is.
void writeSection(const std::string& path, const std::string& text, bool beside,
                  const std::string& besideHeading) {
  // A page that does not exist reads as empty, and a plain run then creates it. Binary mode leaves
  // the line ends of the other sections as they are.
  std::ifstream in(path, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), {});
  // at is the place of the line end before the heading, not of the heading. The line end in the
  // search passes over a mention of the heading inside a paragraph.
  const std::size_t at = page.find(std::string("\n") + kSection);
  if (beside && at == std::string::npos)
    throw std::runtime_error(path + " has no section to add to");
  std::string after;
  if (at != std::string::npos) {
    // The blank after the two signs matters: "### " does not match, so the tables added with
    // --beside count as part of the section.
    const std::size_t next = page.find("\n## ", at + 1);
    if (next != std::string::npos) {
      // The later sections are set aside and cut from the page, so that what follows can work up
      // to the end of the page and still stay within this section.
      after = page.substr(next + 1);
      page.erase(next + 1);
    }
  }
  if (beside) {
    // In the section, in place of an older table of the same build type.
    const std::size_t old = page.find(std::string("\n") + kBeside + besideHeading + "\n", at);
    if (old != std::string::npos) {
      // The old table ends where the next one begins, or with the section. With old at 100 and
      // next at 150, the 50 bytes from 101 to 150 go, and the line end at 100 then stands before
      // the next heading. The new table is added last, so a replaced one moves to the end.
      const std::size_t next = page.find(std::string("\n") + kBeside, old + 1);
      page.erase(old + 1, next == std::string::npos ? std::string::npos : next - old);
    }
  } else if (at != std::string::npos) {
    // The whole section goes, with the tables that --beside runs had added to it. After a plain
    // run they have to be made again.
    page.erase(at + 1);
  }
  // Markdown wants a blank line before the new heading: a page that ends in text gets two line
  // ends here, and one that ends in a single line end gets one more.
  if (!page.empty() && page.back() != '\n') page += '\n';
  if (!page.empty() && page.compare(page.size() - 2, 2, "\n\n") != 0) page += '\n';
  page += text;
  if (!after.empty()) page += (page.back() == '\n' ? "\n" : "\n\n") + after;
  // Opening the file empties it, so this comes after the page is complete in memory and after the
  // check that a section is there.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << page;
  // Flushed here because the destructor would keep quiet about a write that failed, on a full disk
  // for example.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The timed reading: it opens the file and makes its Counting anew, so each run pays for both and
// starts with nothing left over from the last.
bool readOnce(const fs::path& file, std::uint64_t expectedSessions) {
  usage::LogFile log;
  if (!log.open(file).ok()) return false;
  Counting counting;
  log.read(counting);
  counting.finish();
  // The count of sessions guards against a reading that is fast because it missed some; 0 means
  // that there is nothing to compare with.
  return expectedSessions == 0 || counting.sessions == expectedSessions;
}

// Whether a program is installed, for the others that a machine may lack.
bool installed(const std::string& program) {
  // Takes a full path, since access does not search PATH.
  return ::access(program.c_str(), X_OK) == 0;
}

// The others' inputs made from the sessions, their rows, and whether their totals agree with
// the report's.
std::vector<Other> prepareOthers(const Counting& sessions, const fs::path& folder,
                                 const fs::path& log, std::string& agreement) {
  std::vector<Other> others;
  const fs::path wtmp = folder / "wtmp", rows = folder / "rows.csv", db = folder / "rows.db";
  // These texts stand between single quotes in shell commands below and also go as they are into
  // an argument list, so they must not contain a single quote.
  const std::string create = "CREATE TABLE s(name TEXT, minutes INTEGER)";
  // The table exists before the import, and in that case sqlite3 takes the header row for data;
  // --skip 1 leaves it out.
  const std::string import = ".import --csv --skip 1 " + rows.string() + " s";
  const std::string sum = "SELECT name, SUM(minutes) FROM s GROUP BY name;";
  // The totals come from the program itself and not from the sessions counted here, so the
  // comparison also checks the report's own reading and summing.
  const std::map<std::string, double> ours = bench::reportTotals(
      bench::outputOf(std::string(TURNSTILE_REPORT) + " --by user --csv " + log.string()));
  std::vector<std::string> agreed;
  if (installed("/usr/bin/ac")) {
    bench::writeWtmp(sessions.kept, wtmp);
    others.push_back({"`ac -p -f` on the same sessions in a wtmp file (" +
                          mb(static_cast<double>(fs::file_size(wtmp)) / 1e6) + ")",
                      {"/usr/bin/ac", "-p", "-f", wtmp.string()}});
    // wtmp keeps the first 32 bytes of a name, where the long ones fall together.
    std::map<std::string, double> cut;
    for (const auto& [name, minutes] : ours) {
      // "Maximilian Alexander Fitzgerald 025" keeps 32 bytes, the last of them a blank that goes
      // in the next step. The eight long names become one, so 200 users give 193 names, and their
      // minutes are added up.
      std::string kept = name.substr(0, bench::wtmpNameBytes());
      kept.erase(kept.find_last_not_of(' ') + 1);  // as ac prints it
      cut[kept] += minutes;
    }
    const auto ac = bench::acTotals(bench::outputOf("/usr/bin/ac -p -f " + wtmp.string()));
    std::string differ;
    // The loop below looks only for the expected names. With equal sizes as well, a name that ac
    // alone reports cannot slip through.
    if (ac.size() != cut.size())
      differ = std::to_string(ac.size()) + " names, not " + std::to_string(cut.size());
    for (const auto& [name, minutes] : cut) {
      const auto found = ac.find(name);
      // A hundredth of an hour is 0.6 minutes: 100 minutes print as 1.67 hours and read back as
      // 100.2. Only the first difference is kept for the message.
      if (differ.empty() && (found == ac.end() || std::abs(found->second - minutes) > 0.6)) {
        differ = name + ": " + (found == ac.end() ? "none" : std::to_string(found->second)) +
                 " minutes, not " + std::to_string(minutes);
      }
    }
    if (!differ.empty())
      throw std::runtime_error("ac -p gives other totals than the report: " + differ);
    agreed.push_back("`ac -p`'s for all " + std::to_string(ac.size()) +
                     " names that wtmp keeps (its 32 bytes of a name put the " +
                     "long names together), within its hundredth of an hour");
  }
  if (installed("/usr/bin/sqlite3")) {
    bench::writeRows(sessions.kept, rows);
    // CREATE TABLE fails where the table is there already, so an older database goes first;
    // removing a file that does not exist is no error.
    fs::remove(db);
    bench::outputOf("/usr/bin/sqlite3 -batch " + db.string() + " '" + create + "' '" + import +
                    "'");
    // Each -cmd runs in the order given and before the final statement: create, import, sum. A
    // database in memory starts empty in each run, so the import is part of each time.
    others.push_back(
        {"`sqlite3`: `.import` of the sessions' rows into memory, then the "
         "`GROUP BY`",
         {"/usr/bin/sqlite3", "-batch", ":memory:", "-cmd", create, "-cmd", import, sum}});
    // Runs on the file filled above, so its time has no import in it. The file must stay in the
    // folder until the last measure is taken.
    others.push_back({"`sqlite3`: the `GROUP BY` alone, on a database file of those rows",
                      {"/usr/bin/sqlite3", "-batch", db.string(), sum}});
    const auto lite = bench::sqliteTotals(
        bench::outputOf("/usr/bin/sqlite3 -batch -csv " + db.string() + " '" + sum + "'"));
    // Whole minutes are exact in a double, so names and sums are compared for equality, without
    // the margin that ac's rounding needs.
    if (lite != ours) throw std::runtime_error("SQLite gives other totals than the report");
    agreed.push_back("SQLite's, minute for minute, for all " + std::to_string(lite.size()) +
                     " users");
  }
  agreement = "the report's per-user minutes agree with ";
  for (std::size_t i = 0; i < agreed.size(); ++i) {
    // One entry stands without a separator, two become "A, and with B". The test for the first
    // entry comes first, because a single entry is also the last.
    agreement += (i == 0 ? "" : i + 1 == agreed.size() ? ", and with " : ", ") + agreed[i];
  }
  agreement += agreed.empty() ? "nothing: neither acct nor sqlite3 is installed" : ".";
  return others;
}

// The others' inputs made in a child process of its own: the sessions they are made from would
// stay in this process's resident set, which each child's peak memory counts from its fork to
// its exec.
std::vector<Other> othersMadeApart(const fs::path& folder, const fs::path& log,
                                   std::string& agreement) {
  // The child's memory is not the parent's, so the results come back through this file: the
  // agreement on the first line, then for each program its row's text, the number of arguments and
  // the arguments, one to a line.
  const fs::path told = folder / "others.txt";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    int status = 0;
    // An exception must not leave the child's branch: it would unwind into main and run the
    // clean-up there in a second process while the parent is still at work.
    try {
      Counting sessions(true);
      usage::LogFile file;
      if (!file.open(log).ok()) throw std::runtime_error("cannot open the log");
      file.read(sessions);
      sessions.finish();
      std::string text;
      const std::vector<Other> others = prepareOthers(sessions, folder, log, text);
      std::ofstream out(told, std::ios::binary);
      out << text << '\n';
      for (const Other& o : others) {
        out << o.measure << '\n' << o.argv.size() << '\n';
        for (const std::string& arg : o.argv) out << arg << '\n';
      }
      if (!out.flush()) throw std::runtime_error("cannot write " + told.string());
    } catch (const std::exception& error) {
      std::cerr << "bench_usage: " << error.what() << "\n";
      status = 1;
    }
    ::_exit(status);
  }
  int status = 0;
  // The child has already printed its reason to the standard error, so the parent only says which
  // step failed.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the others' files could not be made");
  }
  std::ifstream in(told, std::ios::binary);
  std::getline(in, agreement);
  std::vector<Other> others;
  // One object serves all the rounds: push_back copies it, then its text is read anew, its list
  // resized and each argument overwritten. The loop ends when no further row's text can be read.
  for (Other o; std::getline(in, o.measure);) {
    std::string count;
    std::getline(in, count);
    o.argv.resize(std::stoul(count));
    for (std::string& arg : o.argv) std::getline(in, arg);
    others.push_back(o);
  }
  return others;
}

}  // namespace

// Returns 2 for a wrong option, 1 when a measure or the writing fails and 0 otherwise. An option
// that lacks its value falls through to the usage message.
int main(int argc, char** argv) {
  int runs = 21;
  std::string out = REPORT_PATH;
  long lines = kDefaultLines;
  bool beside = false;
  std::string logOnly;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, and the floor turns that into 3 runs.
      runs = std::max(3, std::atoi(argv[++i]));
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--beside") {
      beside = true;
    } else if (arg == "--no-write") {
      // An empty path means that nothing is written. The later option wins: an --out after this
      // one turns the writing on again.
      out.clear();
    } else if (arg == "--lines" && i + 1 < argc) {
      // At least 1000, so that the log of a tenth has 100 lines or more.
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
    // Holds the logs and the others' inputs, so it has to outlive all the measures, which read
    // them again and again.
    testsupport::TempFolder folder("bench-usage");
    Figures f;
    f.runs = runs;
    f.lines = lines;
    f.smallLines = lines / 10;
    f.machine = bench::describeMachine(folder.path().string());
    const fs::path large = folder / "large.txt", small = folder / "small.txt";
    {
      // The logs are in memory only inside this block. They have to be gone before the programs
      // are forked, or they would count in the children's peak memory.
      const std::string log = makeLog(lines);
      f.megabytes = static_cast<double>(log.size()) / 1e6;
      std::ofstream(large, std::ios::binary) << log;
      std::ofstream(small, std::ios::binary) << makeLog(f.smallLines);
    }
    // A reading that is not timed. It gives the number of sessions that each timed reading must
    // reach, and the totals printed at the end.
    Counting first;
    {
      usage::LogFile log;
      if (!log.open(large).ok()) throw std::runtime_error("cannot open the log");
      log.read(first);
      first.finish();
    }
    if (lines <= kMostLinesForOthers) {
      f.others = othersMadeApart(folder.path(), large, f.agreement);
    }
    const std::vector<std::string> wc = {"/usr/bin/wc", "-l", large.string()};
    const std::vector<std::string> report = {TURNSTILE_REPORT, "--by", "user", "--csv",
                                             large.string()};
    // Each measure in turn, forwards in one round and backwards in the next, so that all see
    // the same load; the first two rounds warm up.
    std::vector<std::function<double()>> measures = {
        [&] {
          const bench::ProcessRun w = bench::runProcess(wc, {});
          if (!w.ok) throw std::runtime_error("wc failed");
          return w.seconds;
        },
        [&] { return bench::timeOnce([&] { return readOnce(large, first.sessions); }); },
        [&] {
          const bench::ProcessRun p = bench::runProcess(report, {});
          if (!p.ok) throw std::runtime_error("turnstile-report failed");
          return p.seconds;
        }};
    for (const Other& o : f.others) {
      // The entry is captured by reference, so f.others must not grow or shrink while the measures
      // are in use.
      measures.push_back([&o] {
        const bench::ProcessRun p = bench::runProcess(o.argv, {});
        if (!p.ok) throw std::runtime_error(o.argv[0] + " failed");
        return p.seconds;
      });
    }
    // One list of times for each measure, by its place: 0 is `wc -l`, 1 the reading, 2 the report
    // and 3 onwards the others. The medians below rely on that order.
    std::vector<std::vector<double>> times(measures.size());
    f.loadBefore = loadAverage();
    for (int run = -2; run < runs; ++run) {
      for (std::size_t k = 0; k < measures.size(); ++k) {
        // Adding 2 keeps the remainder from going negative in the warm-up rounds. With four
        // measures, run 0 takes 0, 1, 2, 3 and run 1 takes 3, 2, 1, 0.
        const std::size_t m = (run + 2) % 2 ? measures.size() - 1 - k : k;
        const double seconds = measures[m]();
        // The rounds -2 and -1 run in full and can fail like the others, but their times are
        // dropped.
        if (run >= 0) times[m].push_back(seconds);
      }
    }
    f.wc = bench::median(times[0]);
    f.reading = bench::median(times[1]);
    f.report = bench::median(times[2]);
    f.fastestWc = fastest(times[0]);
    f.fastestReading = fastest(times[1]);
    for (std::size_t i = 0; i < f.others.size(); ++i)
      f.others[i].seconds = bench::median(times[3 + i]);
    std::vector<double> smallPeaks, largePeaks, wcPeaks;
    std::vector<std::vector<double>> otherPeaks(f.others.size());
    // The peaks are taken after the timed rounds, in runs of their own, so that they do not
    // disturb the times; three give a median.
    for (int run = 0; run < 3; ++run) {
      smallPeaks.push_back(
          peakMegabytes({TURNSTILE_REPORT, "--by", "user", "--csv", small.string()}));
      largePeaks.push_back(peakMegabytes(report));
      wcPeaks.push_back(peakMegabytes(wc));
      for (std::size_t i = 0; i < f.others.size(); ++i) {
        otherPeaks[i].push_back(peakMegabytes(f.others[i].argv));
      }
    }
    f.peakSmall = bench::median(smallPeaks);
    f.peakLarge = bench::median(largePeaks);
    f.wcPeak = bench::median(wcPeaks);
    for (std::size_t i = 0; i < f.others.size(); ++i)
      f.others[i].peak = bench::median(otherPeaks[i]);
    f.loadAfter = loadAverage();

    // The tables go to the standard output and the notes on the run to the standard error, so the
    // output can be redirected by itself.
    std::cout << table(f);
    if (!f.others.empty()) std::cout << "\n" << othersTable(f) << "\n" << f.agreement << "\n";
    std::cerr << first.sessions << " sessions, " << first.minutes << " minutes\n";
    if (!out.empty()) {
      writeSection(out, beside ? besideSection(f) : section(f), beside, besideName(f));
      std::cerr << "written to " << out << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "bench_usage: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
