// SPDX-License-Identifier: GPL-3.0-or-later
// bench_report [--runs N] [--out FILE | --no-write]: measures Turnstile against baselines
// taken in the same run, prints one table and writes it, with the machine, to
// docs/performance.md. Every figure is the median of N runs (default 21) after a warm-up.
// bench_report --holds: only the wakeups over the curtain and at the lock-out's box, printed.
// bench_report --first-box: only the log-in's box against a later box, printed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/perf/measure.h"
#include "mainwin/turnstile.h"
#include "platform/headless/headless_desktop.h"
#include "records/records.h"
#include "storage/durable.h"
#include "storage/entry_file.h"
#include "storage/password.h"
#include "storage/usage_log.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Builds throwaway drives in a temporary folder, times the program and its parts on them, and
// turns the samples into one Markdown table and page. Whole programs are measured as child
// processes, some of them on a virtual display started for the purpose, while the log-in and the
// file operations run inside this process. The samplers share one pattern: a few rounds are taken
// and thrown away, the order within a round alternates, and the median of the rest goes into a
// results structure. The idle counts are the exception, taken once each. A failed measurement
// throws up to main, which then leaves the page on disk as it was.
constexpr int kWarmUp = 2;
constexpr double kStartupTarget = 1.3;
constexpr double kMemoryTarget = 1.2;
// Held against the log-in of the user without a password, in milliseconds, where the measured
// figures are kept in seconds.
constexpr double kLoginRestTargetMs = 5;
// The first box of a run against a later one: no dearer, with room for the display's noise.
constexpr double kFirstBoxTarget = 1.25;
// The most runs that the full report takes too; with the warm-up that makes (2 + 11) * 4 = 52
// programs.
constexpr int kFirstBoxRuns = 11;  // four programs a run, each a second
constexpr double kLabelStartupTarget = 1.1;
// Over the 20 s watched one wakeup counts for 0.05 per second, so the target allows four of them.
constexpr double kIdleTarget = 0.2;  // wakeups per second
// Longer than the 10 s after which Turnstile's text cursor stops blinking; a shorter wait would
// count the blinking as idle wakeups.
constexpr int kIdleSettleSeconds = 15;
constexpr int kIdleWatchSeconds = 20;

// Makes the folders above the file first, since a new drive in the temporary folder has no windows
// folder yet.
void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  testsupport::writeBytes(file, bytes);
}

// Ann's password in clear: main hashes it once for the settings, and the log-in types it, so both
// must come from this one string.
const std::string kTyped = "correct horse";

// Per-user mode, messages off, open all day: ann with a hashed password, bob with none.
std::string stationSettings(const std::string& annStored) {
  // The second record is the number of users and must agree with the rows after it. The stored
  // hash goes between the quotes as it is, without any escaping.
  return "1.1,\"\\LOG.TXT\",10,\"ann\"\r\n2\r\n\"ann\",\"" + annStored +
         "\",\"00:00@24:00\"\r\n\"bob\",\"\",\"00:00@24:00\"\r\n";
}

// ---- start-up and memory: whole processes ----

struct Figures {
  // Medians over the counted runs of one program: its wall-clock time from spawn to exit, and its
  // maximum resident set.
  double seconds, megabytes;
};
struct Startup {
  // In the order of the programs measured: measureStartup fills this by position, so a field moved
  // here would silently take another program's figures.
  Figures ours, minimal, controls, label;
};

// Runs each of the four programs to its end in every round. All of them must end by themselves
// once shown, because runProcess waits without a limit.
Startup measureStartup(const fs::path& drive, int runs) {
  const std::vector<std::vector<std::string>> programs = {
      {TURNSTILE_PROGRAM, "--drive", drive.string(), "--quit-when-shown"},
      {MINIMAL_PROGRAM},
      {MINIMAL_PROGRAM, "--controls"},
      {MINIMAL_PROGRAM, "--label"}};
  // The offscreen platform needs no X server, so this part also works on a machine without Xvfb.
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
  std::vector<std::vector<double>> times(programs.size()), memory(programs.size());
  for (int i = 0; i < kWarmUp + runs; ++i) {
    // Taken in turn, forwards and backwards, so all see the same load.
    for (size_t k = 0; k < programs.size(); ++k) {
      // Round 0 takes programs 3, 2, 1, 0 and round 1 takes 0, 1, 2, 3, so a load that rises or
      // falls during a round doesn't always hit the same program.
      const size_t p = i % 2 ? k : programs.size() - 1 - k;
      const bench::ProcessRun run = bench::runProcess(programs[p], env);
      // One failure ends the whole report: a program that exits early would look fast and spoil
      // the median.
      if (!run.ok) throw std::runtime_error(programs[p][0] + " failed");
      if (i < kWarmUp) continue;
      times[p].push_back(run.seconds);
      memory[p].push_back(run.peakMegabytes);
    }
  }
  auto figures = [&](size_t p) {
    return Figures{bench::median(times[p]), bench::median(memory[p])};
  };
  // The numbers are places in programs above, and their order here is that of Startup's fields.
  return {figures(0), figures(1), figures(2), figures(3)};
}

// ---- idle: wakeups at the entry window, on a real display ----

struct Idle {
  // Stays false when there is no display or window manager; the zeros below are then no
  // measurement, and the table must ask this first.
  bool measured = false;
  // Left at zero when measureIdle is called without the baselines, as --holds does.
  double ours = 0, empty = 0, controls = 0;  // wakeups per second
  double kiosk = 0;                          // the entry window over the curtain
  // Apart from measured: the display may work and the lock-out's box still not come up, and then
  // only that row goes without a figure.
  bool lockOutReached = false;
  double lockOut = 0;  // the lock-out's box, which holds the keyboard and the mouse
};

// An X server of its own on a free display (Xvfb -displayfd), for as long as it lives.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // The read end stays here; the write end becomes Xvfb's descriptor 3, on which it writes the
    // number of the display it chose. Letting it choose avoids a clash with displays already in
    // use.
    int fds[2];
    if (::pipe(fds) != 0) return;
    // Without -nolisten tcp the server could also accept connections over the network, which
    // nothing here needs.
    pid_ = bench::spawnProcess(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, fds[1]);
    ::close(fds[1]);
    // Blocks until Xvfb has written its number, which it does once it is ready for clients. The
    // write end was closed here before, so if Xvfb dies first the read ends with 0 instead of
    // waiting for ever. One byte is left over to keep the text ended by a null.
    char number[16] = {};
    const ssize_t got = pid_ > 0 ? ::read(fds[0], number, sizeof number - 1) : -1;
    ::close(fds[0]);
    // Xvfb ends the number with a newline: "99\n" becomes ":99". When nothing was read the name
    // stays empty, which callers take as no display.
    if (got > 0) name_ = ":" + std::string(number, std::strcspn(number, "\n"));
    // A window manager, so that the window shown is active and its text box has the focus,
    // as at a station.
    if (!name_.empty()) {
      // Its process id stays -1 if openbox can't be started; framed() then answers false and
      // nothing is measured on this display.
      windowManager_ = bench::spawnProcess({"openbox"}, {"DISPLAY=" + name_});
      // Openbox gives no sign of being ready, so it gets a second to take over before the first
      // program opens its window.
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  ~VirtualDisplay() {
    // The window manager goes first, while the server it is a client of still runs.
    for (pid_t pid : {windowManager_, pid_}) {
      // Never passed on to kill: a process id of -1 there means every process this user may
      // signal, and 0 the whole process group. Both members start as -1 and stay so when a start
      // fails.
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Tells only that openbox was started, not that it is still running.
  bool framed() const { return windowManager_ > 0; }
  // The object owns two processes; a copy would signal and wait for the same ids a second time.
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // empty when it did not start

 private:
  pid_t pid_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
};

// Whether a window of exactly that name is on the display, within ten seconds.
bool shownWithin(const std::string& name, const std::string& display) {
  // A hundred looks with 100 ms between them, plus the time of each xdotool run, so a window that
  // never comes costs somewhat more than ten seconds.
  for (int i = 0; i < 100; ++i) {
    // xdotool takes the name as a regular expression, hence the anchors, and a name with special
    // characters would need escaping. Its exit status tells whether something was found; a missing
    // xdotool reads as not found.
    if (bench::runProcess({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"},
                          {"DISPLAY=" + display})
            .ok)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The out-of-hours box answered with Enter, as a person would: the lock-out's box follows.
bool reachLockOut(const std::string& display) {
  // Enter must not be sent before this box is up, or the key would go to no window or to another
  // one.
  if (!shownWithin("Outside hours!", display)) return false;
  // Each press is followed by up to ten seconds of looking for the next box, so giving up takes
  // somewhat under two minutes.
  for (int i = 0; i < 10; ++i) {
    // Pressed again only while the box has not yet taken the keyboard.
    bench::runProcess({"xdotool", "key", "Return"}, {"DISPLAY=" + display});
    if (shownWithin("Access Denied!", display)) return true;
  }
  return false;
}

// The wakeups per second of a program left alone: counted after it has settled, once `reach`
// (if given) has brought it where it is to be watched; a negative figure if it never got there.
double idleWakeups(const std::vector<std::string>& argv, const std::string& display,
                   const std::function<bool()>& reach = {}) {
  // The xcb platform is named so that Qt opens a real X window; under offscreen there would be no
  // focus and no keyboard to hold.
  const pid_t pid = bench::spawnProcess(argv, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
  if (pid < 0) throw std::runtime_error(argv[0] + " did not start");
  // Stays negative when reach fails, which no true count can be, since the kernel's counter only
  // grows while the program runs.
  double perSecond = -1;
  // The program is already running when reach is called, as reach has to work on its windows.
  if (!reach || reach()) {
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSettleSeconds));
    const long before = bench::wakeupsOf(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleWatchSeconds));
    const long after = bench::wakeupsOf(pid);
    // The cast comes before the division: 3 wakeups in 20 s are 0.15 per second, where whole
    // numbers would give 0. The program is ended and reaped below whether or not the place was
    // reached, so the next one has the display to itself.
    perSecond = static_cast<double>(after - before) / kIdleWatchSeconds;
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return perSecond;
}

// Open mode with hours that admit nobody now, half a day away.
std::string closedHoursSettings() {
  const std::time_t now = std::time(nullptr);
  // Before noon the only open hour is 15:00 to 16:00, from noon on it is 03:00 to 04:00. The
  // nearest it comes is just over three hours, at 11:59 or 23:59, so a report started at any time
  // is done with the lock-out well before the hours open.
  const bool morning = std::localtime(&now)->tm_hour < 12;
  return std::string(".1,\"\\LOG.TXT\",10,\"\"\r\n\"") + (morning ? "15:00@16:00" : "03:00@04:00") +
         "\",\"\"\r\n";
}

// Runs its programs strictly one after another, since idleWakeups returns only once its program is
// gone. With baselines that is five programs of 35 s each, without them two.
Idle measureIdle(const fs::path& drive, const fs::path& closedDrive, bool baselines) {
  Idle idle;
  VirtualDisplay display;
  // Openbox is required as well as the display: without it no window would be made active, and the
  // counts would be of another state than the one described.
  if (display.name().empty() || !display.framed()) return idle;  // no Xvfb or openbox here
  const std::string& name = display.name();
  if (baselines) {
    idle.ours = idleWakeups({TURNSTILE_PROGRAM, "--same-display", "--drive", drive.string()}, name);
    // --stay keeps the baseline open; otherwise it would quit at its first paint and there would
    // be nothing to count.
    idle.empty = idleWakeups({MINIMAL_PROGRAM, "--stay"}, name);
    idle.controls = idleWakeups({MINIMAL_PROGRAM, "--controls", "--stay"}, name);
  }
  idle.kiosk = idleWakeups({TURNSTILE_PROGRAM, "--kiosk", "--drive", drive.string()}, name);
  // The only program that needs steps before it is watched: its out-of-hours box must be answered
  // first. This drive's settings admit nobody at present, so the other drive wouldn't do.
  idle.lockOut = idleWakeups({TURNSTILE_PROGRAM, "--kiosk", "--drive", closedDrive.string()}, name,
                             [&name] { return reachLockOut(name); });
  // A count of zero is a good result and must pass here; only the negative figure means that the
  // box never came.
  idle.lockOutReached = idle.lockOut >= 0;
  // Set last, after all the counts are in.
  idle.measured = true;
  return idle;
}

// ---- the first box of a run: the log-in's OK to its painted box ----

struct FirstBox {
  // False when there was no display with a window manager; firstBoxRows then writes a single row
  // saying so.
  bool measured = false;
  // The log-in's figures compare a prepared program with one that isn't, so they come from
  // different processes.
  double loginPrepared = 0, loginCold = 0;      // OK to the log-in's painted box
  // These two come from the same process, so their ratio shows what being first costs; the cold
  // pair below is taken likewise.
  double firstPrepared = 0, laterPrepared = 0;  // a box alone, the first of its run and a later
  double firstCold = 0, laterCold = 0;
};

// One run of bench_first_box on the display: the first and the later box, in seconds.
std::pair<double, double> firstBoxRun(const fs::path& drive, const std::string& display,
                                      bool prepared, bool boxOnly) {
  // Written anew for every run, so each process starts from the same settings. Bob's password
  // field is empty, so no hash is checked within the time taken.
  put(drive / "windows" / "data.dat",
      "1,\"\\LOG.TXT\",10,\"ann\"\r\n1\r\n\"bob\",\"\",\"00:00@24:00\"\r\n");
  std::error_code ignored;
  // A log-in leaves an entry file, and the next start would find it and have recovery to do. That
  // the file may not be there is no error.
  fs::remove(drive / "windows" / "auto.dat", ignored);
  const fs::path out = drive / "times";
  // Removed before the start, so that times from an earlier run can't be read as this one's.
  fs::remove(out, ignored);
  std::vector<std::string> argv = {FIRST_BOX_PROGRAM, drive.string(), out.string()};
  if (prepared) argv.push_back("--prepared");
  std::vector<std::string> env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"};
  // The program looks only whether the variable exists, so it is left out altogether for a log-in
  // run; setting it to 0 would still turn it on.
  if (boxOnly) env.push_back("BOX_ONLY=1");
  if (!bench::runProcess(argv, env).ok) throw std::runtime_error("bench_first_box failed");
  std::ifstream in(out);
  double first = 0, later = 0;
  if (!(in >> first >> later)) throw std::runtime_error("bench_first_box wrote no times");
  // The program writes milliseconds; everything in this file is kept in seconds until it is
  // printed.
  return {first / 1000, later / 1000};
}

// One display serves all the runs, while each run is a process of its own: what is measured is the
// first box of a process, so it can't be repeated inside one.
FirstBox measureFirstBox(const fs::path& drive, int runs) {
  FirstBox result;
  VirtualDisplay display;
  if (display.name().empty() || !display.framed()) return result;
  std::vector<double> loginPrepared, loginCold, firstPrepared, laterPrepared, firstCold, laterCold;
  for (int i = 0; i < kWarmUp + runs; ++i) {
    // Each kind in turn, prepared and not, the order changed every run.
    const bool preparedFirst = i % 2 == 0;
    // l stands for the log-in's runs and b for the box alone, p for prepared and c for cold.
    // Declared outside the loop below, which fills two of them in each of its passes.
    std::pair<double, double> lp, lc, bp, bc;
    // Even rounds go prepared then cold, odd ones cold then prepared; both values come up once in
    // every round.
    for (bool prepared : {preparedFirst, !preparedFirst}) {
      (prepared ? lp : lc) = firstBoxRun(drive, display.name(), prepared, false);
      (prepared ? bp : bc) = firstBoxRun(drive, display.name(), prepared, true);
    }
    // Warm-up rounds run all four programs as well, so that their files are in the page cache
    // before anything counts.
    if (i < kWarmUp) continue;
    // Of a log-in run only the first time is used; the later box is compared only where the first
    // was the same box, opened alone.
    loginPrepared.push_back(lp.first);
    loginCold.push_back(lc.first);
    firstPrepared.push_back(bp.first);
    laterPrepared.push_back(bp.second);
    firstCold.push_back(bc.first);
    laterCold.push_back(bc.second);
  }
  result.loginPrepared = bench::median(loginPrepared);
  result.loginCold = bench::median(loginCold);
  result.firstPrepared = bench::median(firstPrepared);
  result.laterPrepared = bench::median(laterPrepared);
  result.firstCold = bench::median(firstCold);
  result.laterCold = bench::median(laterCold);
  // Reached only if no run failed, since firstBoxRun throws.
  result.measured = true;
  return result;
}

// ---- the bare system calls ----

bool syncFolder(const fs::path& folder) {
  // A folder can only be opened for reading, and that is enough for fsync, which here puts renamed
  // and removed names on the disk.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // close comes first in the condition, so the descriptor is given back even when the sync failed.
  return ::close(fd) == 0 && synced;
}

// open, write all, optionally sync, close: the bare form of every write here.
bool writeBare(const fs::path& file, int flags, const std::string& bytes, bool fullSync) {
  // The caller adds O_APPEND to lengthen a log or O_TRUNC to write a file afresh. The mode 0600
  // matters only when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure and isn't continued: a loop would add calls to a form meant
  // to be the least there is.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // fdatasync is enough for an append, as it also writes out the new length, without which the
  // data couldn't be read back. Nothing is synced after a failed write, yet the file is still
  // closed.
  ok = ok && (fullSync ? ::fsync(fd) : ::fdatasync(fd)) == 0;
  return ::close(fd) == 0 && ok;
}

bool readBare(const fs::path& file, std::string& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  bytes.clear();
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  // The loop ends with 0 at the end of the file and with -1 on an error, so only 0 means that
  // bytes holds it all.
  return ::close(fd) == 0 && got == 0;
}

// ---- the log-in: OK on the headless desktop ----

struct Login {
  // Filled by position in measureLogin's return, so the order matters. The check is taken apart
  // from the whole, and the rest is another user's log-in, not a subtraction.
  double wholeSeconds, checkSeconds, restSeconds, bareSeconds;
};

// One log-in from a freshly loaded main window; the time of ok_Click alone.
double timeLogin(const fs::path& drive, const std::string& name, const std::string& typed) {
  std::error_code ignored;
  // Takes away the entry file of the log-in before, so that the window loads each time on a drive
  // with nothing to recover.
  fs::remove(drive / "windows" / "auto.dat", ignored);
  std::ostringstream transcript;
  platform::HeadlessDesktop desktop(transcript);
  // A fixed clock makes every log-in write the same date and time, so the amount written doesn't
  // change between runs. 09:15 is within both users' hours.
  desktop.setClock("03-14-1996", "09:15:00");
  records::Records records{storage::Drive(drive)};
  if (!records.open().ok()) throw std::runtime_error("cannot open the drive " + drive.string());
  auto window = std::make_unique<mainwin::Turnstile>(desktop, records);
  window->load();
  window->Namebox.setText(name);
  window->password.setText(typed);
  // Opening the records, loading the window and typing are done by now and cost the figure
  // nothing.
  return bench::timeOnce([&] {
    window->ok_Click();
    // A refused log-in would be quicker than a real one; it answers false here, and timeOnce
    // throws instead of returning its time.
    return window->passstatus.text().rfind("Logged In: ", 0) == 0;
  });
}

// annStored must be the hash of kTyped and the one in the drive's settings: the check alone uses
// it directly, the whole log-in finds it through the settings.
Login measureLogin(const fs::path& drive, const std::string& annStored, int runs) {
  std::vector<double> whole, checks, rest, bare;
  // What the log-in writes, made bare: the log line appended and synced, the entry file
  // replaced through a synced temporary file and a synced folder.
  const fs::path windows = drive / "windows";
  // Bob's line, because the bare writes are set beside his log-in. It is written out with its
  // quotes and line end, as the bare form adds nothing.
  const std::string record =
      "\"Name: bob                               Logged In: 09:15 03-14-1996\"\r\n";
  const std::string entry = "\"bob\",\"09:15\",0,\"03-14-1996\"\r\n";
  // The order is what makes the replacement durable: the new file is synced before the rename, so
  // the name never leads to half-written data, and the folder after it, so the rename itself
  // survives a power cut. The files have names of their own and leave the log-in's alone.
  auto bareWrites = [&] {
    return writeBare(windows / "BARE.TXT", O_APPEND, record, false) &&
           writeBare(windows / "bare.new", O_TRUNC, entry, true) &&
           ::rename((windows / "bare.new").c_str(), (windows / "bare.dat").c_str()) == 0 &&
           syncFolder(windows);
  };
  for (int i = 0; i < kWarmUp + runs; ++i) {
    // The check alone and the whole log-in in turn, first one then the other first.
    auto check = [&] {
      return bench::timeOnce([&] { return storage::checkPassword(kTyped, annStored); });
    };
    // Odd rounds check first and then log in, even ones the other way round; the 0 of an even
    // round is only a placeholder and isn't recorded.
    const double early = i % 2 ? check() : 0;
    const double w = timeLogin(drive, "ann", kTyped);
    const double c = i % 2 ? early : check();
    // bob's empty password needs no hashing: his log-in is all the rest of the work.
    const double r = timeLogin(drive, "bob", "");
    const double b = bench::timeOnce(bareWrites);
    // All four were still timed in a warm-up round, so the files exist and are warm once counting
    // starts.
    if (i < kWarmUp) continue;
    bare.push_back(b);
    whole.push_back(w);
    checks.push_back(c);
    rest.push_back(r);
  }
  return {bench::median(whole), bench::median(checks), bench::median(rest), bench::median(bare)};
}

// ---- the files against their bare system calls ----

struct Paired {
  // Medians of two separate sets of samples; their quotient is the ratio in the table.
  double oursSeconds, bareSeconds;
};

// `prepare` (untimed), then ours and the bare form in turn, first one then the other first.
Paired paired(int runs, const std::function<void()>& prepare, const std::function<bool()>& ours,
              const std::function<bool()>& bare) {
  std::vector<double> oursTimes, bareTimes;
  for (int i = 0; i < kWarmUp + runs; ++i) {
    // Both are set in either branch below; a failing operation throws before they are read.
    double o, b;
    // Called once a round for both forms, so it must put back whatever either of them uses up.
    prepare();
    // An odd round times ours first, an even one the bare form, so neither always profits from
    // what the other has just left in the cache or in the disk's queue.
    if (i % 2) {
      o = bench::timeOnce(ours);
      b = bench::timeOnce(bare);
    } else {
      b = bench::timeOnce(bare);
      o = bench::timeOnce(ours);
    }
    if (i < kWarmUp) continue;
    oursTimes.push_back(o);
    bareTimes.push_back(b);
  }
  return {bench::median(oursTimes), bench::median(bareTimes)};
}

std::string hundredUserSettings(const std::string& stored) {
  // The 100 in the second record must match the number of rows made below.
  std::string bytes = "1,\"\\WINDOWS\\LOG.TXT\",10,\"user1\"\r\n100\r\n";
  for (int i = 1; i <= 100; ++i) {
    // All users share one stored hash; the bytes are only saved, so what counts is that the rows
    // are as long as real ones.
    bytes += "\"user" + std::to_string(i) + "\",\"" + stored + "\",\"08:00@18:00\"\r\n";
  }
  return bytes;
}

// Given to appendLine without quotes or line end, while the bare forms below add both themselves.
const std::string kLoginLine =
    "Name: ann                               Logged In: 09:15 03-14-1996";
// Put back before each recovery, once for each form.
const std::string kEntry = "\"ann\",\"09:35\",20,\"03-14-1996\"\r\n";

// Both forms save the same bytes in the same folder, so they meet the same disk and file system.
// There is nothing to put back: each save replaces the file that the round before left.
Paired measureSave(const fs::path& dir, const std::string& bytes, int runs) {
  const fs::path file = dir / "data.dat", bareFile = dir / "bare.dat", temp = dir / "bare.new";
  return paired(
      runs, [] {}, [&] { return storage::replaceFile(file, bytes, storage::realSys()).ok(); },
      [&] {
        // && stops at the first failure, so a temporary file that wasn't fully written and synced
        // is never renamed over the target.
        return writeBare(temp, O_TRUNC, bytes, true) &&
               ::rename(temp.c_str(), bareFile.c_str()) == 0 && syncFolder(dir);
      });
}

// Both logs grow by one line a round and are never cut, so the two forms keep appending to files
// of like length.
Paired measureAppend(const fs::path& dir, int runs) {
  const fs::path log = dir / "LOG.TXT", bareLog = dir / "BARE.TXT";
  const std::string record = "\"" + kLoginLine + "\"\r\n";
  return paired(
      runs, [] {}, [&] { return storage::appendLine(log, kLoginLine).ok(); },
      [&] { return writeBare(bareLog, O_APPEND, record, false); });
}

// The two forms each have an entry file and a log of their own; with one entry file between them,
// the second to run would find it gone.
Paired measureRecovery(const fs::path& dir, int runs) {
  const fs::path entry = dir / "auto.dat", bareEntry = dir / "bare-auto.dat";
  const fs::path log = dir / "LOG.TXT", bareLog = dir / "BARE.TXT";
  return paired(
      runs,
      [&] {
        // Both forms delete what they read, so without this every round after the first would
        // fail.
        put(entry, kEntry);
        put(bareEntry, kEntry);
      },
      [&] {
        // An entry file that can't be read gives no value, and the false below ends the report:
        // timing an empty recovery would make it look cheap.
        std::optional<storage::EntryReading> reading = storage::readEntry(entry);
        if (!reading) return false;
        const storage::EntryRecord& r = reading->record;
        // The line is appended before the entry file is deleted. Were it the other way round, a
        // power cut between the two would lose the log-in from both.
        return storage::appendLine(log,
                                   storage::emergencyLine(1, r.name, r.time, r.date, r.minutes))
                   .ok() &&
               storage::deleteEntry(entry).ok();
      },
      [&] {
        std::string bytes;
        // The same order as ours: read, append and sync, then unlink and sync the folder.
        // kLoginLine stands in for the emergency line.
        return readBare(bareEntry, bytes) &&
               writeBare(bareLog, O_APPEND, "\"" + kLoginLine + "\"\r\n", false) &&
               ::unlink(bareEntry.c_str()) == 0 && syncFolder(dir);
      });
}

// ---- the report ----

std::string fixed(double value, int decimals) {
  // Room for any figure here; snprintf would cut a longer one short, not write past the end.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}
std::string ms(double seconds) {
  // Under 10 ms three decimals are kept, as single file operations differ there: 0.0042 s gives
  // "4.200 ms", while 0.15 s gives "150.0 ms".
  return fixed(seconds * 1000, seconds < 0.01 ? 3 : 1) + " ms";
}
std::string ratio(double ours, double base) {
  // The median of no samples is 0, so a baseline that was never taken gives a dash instead of a
  // division by zero.
  return base > 0 ? fixed(ours / base, 2) : "-";
}
std::string verdict(bool met) {
  return met ? "met" : "**missed**";
}

// Also printed alone by --first-box, so the rows must make sense without the table's heading. Each
// has the five cells of that heading, empty ones included.
std::string firstBoxRows(const FirstBox& f) {
  std::ostringstream out;
  if (!f.measured) {
    out << "| Log-in, OK to its painted box | not measured: no Xvfb and openbox | | | |\n";
    return out.str();
  }
  // Worked out once, so that the ratio shown and the verdict on it come from the same number.
  const double share = f.firstPrepared / f.laterPrepared;
  out << "| Log-in, OK to its painted box (Xvfb, openbox) | " << ms(f.loginPrepared) << " | "
      << ms(f.loginCold) << ", the same with nothing prepared while the entry window waits | "
      << ratio(f.loginPrepared, f.loginCold) << " | |\n"
      << "| - the first box of a run, alone | " << ms(f.firstPrepared) << " | "
      << ms(f.laterPrepared) << ", a later box of the same run | " << fixed(share, 2) << " | ≤ "
      << fixed(kFirstBoxTarget, 2) << ": " << verdict(share <= kFirstBoxTarget) << " |\n"
      << "| - the same with nothing prepared | " << ms(f.firstCold) << " | " << ms(f.laterCold)
      << ", a later box of the same run | " << ratio(f.firstCold, f.laterCold) << " | |\n";
  return out.str();
}

struct Results {
  // The counted runs that were asked for, without the warm-up.
  int runs;
  bench::Machine machine;
  Startup startup;
  Idle idle;
  Login login;
  FirstBox firstBox;
  // The length of the hundred users' settings, shown in the row of the save so that its time can
  // be judged.
  size_t settingsBytes;
  Paired save, append, recovery;
};

// Works from finished results and measures nothing, so it may be called more than once: main
// prints the table, and document puts the same one on the page.
std::string table(const Results& r) {
  const Startup& s = r.startup;
  // The verdicts use the full value and the cell a rounded one: 1.304 is shown as 1.30 and still
  // misses a target of 1.3.
  const double startupRatio = s.ours.seconds / s.minimal.seconds;
  const double memoryRatio = s.ours.megabytes / s.minimal.megabytes;
  std::ostringstream out;
  // Every row below must keep these five cells, also where one is empty, or Markdown would shift
  // the figures under the wrong heading.
  out << "| Measure | Turnstile | Baseline | Ratio | Target |\n"
      << "|---|---|---|---|---|\n"
      << "| Start-up to the entry window, offscreen | " << ms(s.ours.seconds) << " | "
      << ms(s.minimal.seconds) << ", minimal Qt Widgets window | " << fixed(startupRatio, 2)
      << " | ≤ " << fixed(kStartupTarget, 1) << ": " << verdict(startupRatio <= kStartupTarget)
      << " |\n"
      << "| Peak memory (maximum resident set) | " << fixed(s.ours.megabytes, 1) << " MB | "
      << fixed(s.minimal.megabytes, 1) << " MB, minimal Qt Widgets window | "
      << fixed(memoryRatio, 2) << " | ≤ " << fixed(kMemoryTarget, 1) << ": "
      << verdict(memoryRatio <= kMemoryTarget) << " |\n"
      << "| Start-up, beside the same controls in plain Qt | " << ms(s.ours.seconds) << " | "
      << ms(s.controls.seconds) << ", minimal window with the entry window's controls | "
      << ratio(s.ours.seconds, s.controls.seconds) << " | |\n"
      << "| Peak memory, beside the same controls in plain Qt | " << fixed(s.ours.megabytes, 1)
      << " MB | " << fixed(s.controls.megabytes, 1) << " MB, likewise | "
      << ratio(s.ours.megabytes, s.controls.megabytes) << " | |\n"
      << "| Start-up, beside a window that draws one label | " << ms(s.ours.seconds) << " | "
      << ms(s.label.seconds) << ", minimal window with one label | "
      << ratio(s.ours.seconds, s.label.seconds) << " | ≤ " << fixed(kLabelStartupTarget, 1) << ": "
      << verdict(s.ours.seconds / s.label.seconds <= kLabelStartupTarget) << " |\n";
  // Three outcomes are told apart: all idle rows with figures, the lock-out's row alone without
  // one, or a single row saying that nothing was measured.
  if (r.idle.measured) {
    out << "| Wakeups at the entry window, idle (Xvfb) | " << fixed(r.idle.ours, 2) << " per s | "
        << fixed(r.idle.empty, 2) << " per s, empty Qt window; " << fixed(r.idle.controls, 2)
        << " per s, the same controls in plain Qt | | ≤ " << fixed(kIdleTarget, 1)
        << " per s: " << verdict(r.idle.ours <= kIdleTarget) << " |\n";
    // Takes the entry window's own count as its baseline, so these rows need a measureIdle that
    // was called with the baselines.
    out << "| Wakeups at the entry window over the curtain, idle (Xvfb, `--kiosk`) | "
        << fixed(r.idle.kiosk, 2) << " per s | " << fixed(r.idle.ours, 2)
        << " per s, the entry window without the curtain | | ≤ " << fixed(kIdleTarget, 1)
        << " per s: " << verdict(r.idle.kiosk <= kIdleTarget) << " |\n";
    if (r.idle.lockOutReached) {
      out << "| Wakeups at the lock-out's box, idle (Xvfb, `--kiosk`) | "
          << fixed(r.idle.lockOut, 2) << " per s | | | ≤ " << fixed(kIdleTarget, 1)
          << " per s: " << verdict(r.idle.lockOut <= kIdleTarget) << " |\n";
    } else {
      out << "| Wakeups at the lock-out's box, idle | not measured: the box was not reached (no "
             "xdotool?) | | | |\n";
    }
  } else {
    out << "| Wakeups at the entry window, idle | not measured: no Xvfb and openbox | | | |\n";
  }
  // The whole log-in and the check have no baseline or target; only the rest is judged, against a
  // strict "less than" where the other rows allow equality.
  out << "| Log-in, OK to the logged-in state | " << ms(r.login.wholeSeconds) << " | | | |\n"
      << "| - the password check (yescrypt) | " << ms(r.login.checkSeconds) << " | | | |\n"
      << "| - the rest: log line, entry file, window | " << ms(r.login.restSeconds) << " | | | < "
      << fixed(kLoginRestTargetMs, 0)
      << " ms: " << verdict(r.login.restSeconds * 1000 < kLoginRestTargetMs) << " |\n"
      << "| - beside those writes made bare | " << ms(r.login.restSeconds) << " | "
      << ms(r.login.bareSeconds) << ", append and sync, temporary file, sync, rename, sync | "
      << ratio(r.login.restSeconds, r.login.bareSeconds) << " | |\n"
      << firstBoxRows(r.firstBox) << "| Durable save, settings of 100 users (" << r.settingsBytes
      << " bytes) | " << ms(r.save.oursSeconds) << " | " << ms(r.save.bareSeconds)
      << ", write, fsync, rename, folder fsync | " << ratio(r.save.oursSeconds, r.save.bareSeconds)
      << " | |\n"
      << "| Append, one log line | " << ms(r.append.oursSeconds) << " | "
      << ms(r.append.bareSeconds) << ", open, write, fdatasync, close | "
      << ratio(r.append.oursSeconds, r.append.bareSeconds) << " | |\n"
      << "| Recovery: read the entry file, append the emergency line, delete the entry file | "
      << ms(r.recovery.oursSeconds) << " | " << ms(r.recovery.bareSeconds)
      << ", read, append as above, unlink, folder fsync | "
      << ratio(r.recovery.oursSeconds, r.recovery.bareSeconds) << " | |\n";
  return out.str();
}

// Used for the terminal and for the page, so both name the same machine. The file system is that
// of the temporary folder, where the measured drives lie, which may differ from that of the page.
std::string machineLines(const Results& r) {
  std::ostringstream out;
  out << "- Date: " << r.machine.date << "\n"
      << "- Machine: " << r.machine.processors << " processors (nproc), " << r.machine.cpu << ", "
      << r.machine.kernel << "\n"
      << "- Files on: " << r.machine.fileSystem << " (the temporary folder)\n"
      << "- Each figure: the median of " << r.runs << " runs after " << kWarmUp
      << " warm-up runs\n";
  return out.str();
}

// The targets, the number of users and the waits of the box program are spelled out in this prose,
// while the table takes its targets from the constants: change one of those and the words here
// must be changed too. The two idle times are the exception and are put in from their constants.
std::string document(const Results& r) {
  std::ostringstream out;
  out << "# Performance\n\n"
      << "Made by `bench_report` (built with the default preset: `build/default/bench/perf/"
         "bench_report`), which writes this page. Every figure is set beside a baseline "
         "measured in the same run, taken in turn with it, since the machines are shared and "
         "noisy; the ratios are what to compare between machines.\n\n"
      << machineLines(r) << "\n"
      << table(r) << "\n"
      << "## How each figure is taken\n\n"
      << "- **Start-up**: the whole process, from `posix_spawn` to its exit, of `turnstile "
         "--drive DIR --quit-when-shown` on a drive whose settings hold two users, so that the "
         "program starts in per-user mode and shows its entry window, under "
         "`QT_QPA_PLATFORM=offscreen`. `--quit-when-shown` ends the program from the event "
         "loop right after the first widget has been painted, the moment a person could "
         "first see the window; nothing is written. The baseline is `bench_minimal_window`: "
         "a QApplication and one empty QWidget of the main window's size, shown, ended the "
         "same way by the same code. All figures include loading the program and Qt, "
         "creating the application, painting and exiting. The second baseline, "
         "`bench_minimal_window --controls`, holds plain Qt widgets like the entry window's "
         "(three labels, two text boxes, two buttons, at their places): most of what "
         "separates Turnstile from the empty window is what Qt spends on the first text it "
         "draws (the font, shaping, glyphs), and what separates it from this one is "
         "Turnstile's own work.\n"
      << "- **Start-up beside one label**: the same, against `bench_minimal_window --label`, "
         "the empty window with one label in it: the least a Qt program does to draw text, "
         "so the honest floor for a window that shows any.\n"
      << "- **Idle wakeups**: on a virtual X display of its own (`Xvfb -displayfd`, with openbox "
         "so that the window is active and its text box has the focus), each program in turn is "
         "started and left alone: `turnstile` at its entry "
         "window with the focus in the name box, `bench_minimal_window --stay` (the empty "
         "window) and `bench_minimal_window --controls --stay` (the same controls in plain "
         "Qt, the focus in the first text box). After "
      << kIdleSettleSeconds << " s the voluntary context switches of its main thread, the one "
      << "that runs the event loop (`/proc/PID/status`), are counted over " << kIdleWatchSeconds
      << " s: each is one time the program went to sleep and was woken. One at a time, "
         "since only one window holds the keyboard focus.\n"
      << "- **Idle wakeups over the curtain and at the lock-out**: the same count, of "
         "`turnstile --kiosk` at its entry window over the curtain (which holds the keyboard "
         "and the mouse for it), and of `turnstile --kiosk` in open mode with hours that admit "
         "nobody now: the out-of-hours box comes up, is answered with Enter (`xdotool key "
         "Return`), and the lock-out's box \"Access Denied!\", system-modal with its own holds "
         "and left open as at a station until it is switched off, is watched from the "
         "moment it is shown. Both count from "
      << kIdleSettleSeconds << " s after the window is reached.\n"
      << "- **Peak memory**: the maximum resident set size of each of those processes, as "
         "`wait4` reports it for that child alone.\n"
      << "- **Log-in**: `ok_Click` of the main window `turnstile` on the headless desktop, "
         "from a freshly loaded window with a name and password typed, to the logged-in "
         "state (usage log line appended and synced, entry file replaced durably, window "
         "minimised, timer started). The password check is `checkPassword` of the typed "
         "text against the stored yescrypt hash, timed alone; its cost is chosen to be slow, "
         "against guessing. The rest is the log-in of a user with an empty password, which "
         "needs no hashing: everything else that OK does, the three syncs to disk included. "
         "Beside it stand the same writes made bare (append and fdatasync of the log line; "
         "the entry file through a temporary file, fsync, rename and a folder fsync): the "
         "part of the rest that is the disk's. Each is a median of its own, so the parts need "
         "not add up to the whole exactly.\n"
      << "- **Log-in, OK to its painted box**: `bench_first_box`, the program's windows on the "
         "Qt desktop under Xvfb with openbox, one process a figure: the entry window painted and "
         "left 0.6 s, then OK pressed for a user with no password (no hash to check) and messages "
         "on, timed from the press to the end of the first paint of the log-in's box "
         "\"Time of entry logged as ...\". Prepared: as `turnstile` does 0.2 s after its entry "
         "window is painted, `prepareBoxes` meanwhile loads the icon theme and the style's box "
         "icons, the image plugins, and draws a box of each icon off the screen. The first box "
         "alone: the same box opened without the log-in, timed the same, beside a second box "
         "of the same run.\n"
      << "- **Durable save**: `replaceFile` (temporary file beside the file, write, fsync, "
         "rename, folder fsync, and the clean-up of leftovers of killed saves) against "
         "those system calls made bare on the same bytes.\n"
      << "- **Append**: `appendLine` (open for appending, fcntl write lock, one write, "
         "fdatasync, close) against open, write, fdatasync and close.\n"
      << "- **Recovery**: what the start-up does with an entry file left by a computer "
         "switched off: read it, append the emergency line, unlink it and sync its folder; "
         "against the same system calls made bare. The entry file is put back, untimed, "
         "before each run.\n\n"
      << "Targets, each from one run: start-up within 1.3 times and peak memory within 1.2 "
         "times the minimal window program, and within 1.1 times the window with one label; "
         "at most 0.2 wakeups a second at the idle entry window, over the curtain too, and "
         "at the lock-out's box; the log-in's own work beside "
         "the password check under 5 ms. The files' figures are dominated by the syncs to disk, so "
         "they depend "
         "most on the disk; their ratios show the cost of what is done beyond the bare "
         "calls.\n\n"
      << "## Reading the figures\n\n"
      << "- The start-up's margin over the empty window is almost all Qt's: the first text a "
         "Qt program draws costs it the font, the shaping and the glyphs, and the controls "
         "their own code; beside the same controls in plain Qt, Turnstile's own work (its "
         "settings, its look, libcrypt, its windows' code) is the small remainder.\n"
      << "- Idle: a plain Qt window with a text box wakes twice a second for as long as it is "
         "open, to blink the text cursor. Turnstile's cursor stops blinking after 10 s "
         "without a key or a click and starts again at the next, so a station that waits all "
         "day at its entry window sleeps like the empty window. Logged in, the window is "
         "minimised and the minute timer wakes it once a minute.\n"
      << "- The holds (the curtain's, a system-modal box's) are asked for until the display "
         "grants them and then again only when an event tells that they may be lost (the "
         "focus gone or the grab broken, an unmap, the window manager's frame changed, a "
         "screen changed): a box left open all day costs no wakeups while it holds.\n"
      << "- The log-in's rest is almost all the disk: three syncs (the log line, the entry "
         "file, its folder), which are what makes a log-in survive a power cut and are not "
         "to be cut. On a busy disk they take longer, and the rest with them; its ratio to "
         "the bare writes is what stays.\n"
      << "- The password check is slow on purpose: it is the cost of the stored hash, paid "
         "once per log-in.\n";
  return out.str();
}

// Gives main its exit status: 2 for a wrong command line, as against 1 for a measurement or a
// write that failed.
int usage() {
  std::cerr << "usage: bench_report [--runs N] [--out FILE | --no-write] | --holds | --first-box\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 21;
  // The default place is set by the build; --out and --no-write both change this one variable, so
  // the later of the two on the command line wins.
  std::string out = REPORT_PATH;
  bool holdsOnly = false;
  bool firstBoxOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The test for a following argument makes a bare --runs at the end fall through to the usage
    // text.
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      // atoi gives 0 for text that isn't a number, so that is refused here as well. The run count
      // applies to the full report only; --first-box keeps its own.
      if (runs < 10) {
        std::cerr << "bench_report: at least 10 runs\n";
        return 2;
      }
    } else if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--no-write") {
      // An empty path is the sign further down that the page isn't to be written.
      out.clear();
    } else if (arg == "--holds") {
      holdsOnly = true;
    } else if (arg == "--first-box") {
      firstBoxOnly = true;
    } else {
      return usage();
    }
  }

  // Everything that may throw is inside, so that the stack is unwound on a failure and a virtual
  // display's processes are ended by its destructor.
  try {
    testsupport::TempFolder folder;
    // Hashed once for all: the same stored form goes into the settings, the check timed alone and
    // the hundred users' rows.
    const std::string annStored = *storage::storePassword(kTyped);
    const fs::path drive = folder.path() / "drive";
    put(drive / "windows" / "data.dat", stationSettings(annStored));
    // A second drive, because hours that admit nobody would also keep ann and bob from the log-ins
    // measured on the first.
    const fs::path closedDrive = folder.path() / "closed";
    put(closedDrive / "windows" / "data.dat", closedHoursSettings());
    // Apart from both drives, so the file measurements can't touch the settings or the log that
    // the log-ins use.
    const fs::path files = folder.path() / "files";
    fs::create_directories(files);
    // Comes before --first-box, so with both options only this one runs. Neither of them writes
    // the page, whatever --out says.
    if (holdsOnly) {
      const Idle idle = measureIdle(drive, closedDrive, false);
      // A missing display is an error here, where there is nothing else to show; the full report
      // only notes it in its rows.
      if (!idle.measured) throw std::runtime_error("no Xvfb and openbox");
      std::cout << "entry window, --kiosk: " << fixed(idle.kiosk, 2) << " per s\n"
                << "lock-out's box, --kiosk: "
                << (idle.lockOutReached ? fixed(idle.lockOut, 2) + " per s" : "not reached")
                << "\n";
      return 0;
    }

    if (firstBoxOnly) {
      // A folder of its own, as every run writes its settings there anew.
      const FirstBox first = measureFirstBox(folder.path() / "boxes", kFirstBoxRuns);
      if (!first.measured) throw std::runtime_error("no Xvfb and openbox");
      std::cout << firstBoxRows(first);
      return 0;
    }

    // The braces set all figures to zero before they are filled in one by one.
    Results results{};
    results.runs = runs;
    results.machine = bench::describeMachine(folder.path().string());
    std::cerr << "start-up and memory...\n";
    // Start-up and idle come before the log-ins on this drive: a log-in writes an entry file
    // there, and a program started afterwards would have recovery to do as well.
    results.startup = measureStartup(drive, runs);
    // 5 is the number of programs watched one after another, which makes 175 s; the time to reach
    // the lock-out's box comes on top.
    std::cerr << "idle wakeups (about " << 5 * (kIdleSettleSeconds + kIdleWatchSeconds)
              << " s)...\n";
    results.idle = measureIdle(drive, closedDrive, true);
    std::cerr << "log-in...\n";
    results.login = measureLogin(drive, annStored, runs);
    std::cerr << "the first box...\n";
    // Takes the smaller number: --runs 10 gives 10 and the default of 21 gives 11, since each of
    // these runs starts four programs.
    results.firstBox = measureFirstBox(folder.path() / "boxes", std::min(runs, kFirstBoxRuns));
    std::cerr << "files...\n";
    const std::string settings = hundredUserSettings(annStored);
    results.settingsBytes = settings.size();
    results.save = measureSave(files, settings, runs);
    results.append = measureAppend(files, runs);
    results.recovery = measureRecovery(files, runs);

    // Printed before the page is written, so the figures aren't lost if that fails.
    std::cout << machineLines(results) << "\n" << table(results);
    if (!out.empty()) {
      // bench_usage writes the section on reading the usage log back; it is kept.
      std::string kept;
      {
        // Read and closed in a scope of its own before the same file is opened for writing, which
        // empties it. A page that doesn't exist yet reads as empty text, and then there is nothing
        // to keep.
        std::ifstream old(out, std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(old)), {});
        // The newline in front makes it match only at the start of a line. The kept part begins
        // with that newline and runs to the end of the file, so it follows the new text after a
        // blank line.
        const std::size_t at = page.find("\n## Reading the usage log back");
        if (at != std::string::npos) kept = page.substr(at);
      }
      std::ofstream file(out, std::ios::trunc);
      file << document(results) << kept;
      // The flush brings out an error still hidden in the buffer, such as a full disk; a file that
      // couldn't be opened fails here too, as the stream is already in its failed state.
      if (!file.flush()) {
        std::cerr << "bench_report: cannot write " << out << "\n";
        return 1;
      }
      std::cerr << "written to " << out << "\n";
    }
  } catch (const std::exception& error) {
    // Standard output holds only results, while errors and progress go to standard error, so the
    // table can be redirected by itself.
    std::cerr << "bench_report: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
