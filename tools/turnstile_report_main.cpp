// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-report [LOG]...: who used the computers, when and for how long, from usage logs.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program/command_line.h"
#include "program/no_core_dumps.h"
#include "records/records.h"
#include "storage/drive.h"
#include "storage/durable.h"
#include "storage/settings_file.h"
#include "tools/report.h"
#include "tools/report_file.h"
#include "tools/report_page.h"
#include "tools/report_text.h"
#include "usage/log_reader.h"

#ifdef TURNSTILE_LAB
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "tools/lab_rows.h"
#include "usage/calendar.h"

// Gathers usage lines into a single tools::Report and writes that report once, in one form. main
// checks the options first, then fills the report from the LOG operands, from the drive's own log
// when neither a LOG nor --server is given, and in a lab build from the server through a helper
// process. The sources add their lines to the same Report, and finish() has to come after the last
// of them and before a writer reads it. The reading functions return false with the reason in why,
// which main turns into a message and an exit status.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

// Also the status when a source cannot be read, not only for wrong options: main sends both
// through badUse. Status 1 is left for a finished report that could not be written out.
constexpr int kBadUse = 2;
constexpr int kCannotWrite = 1;

// Only the help text: which options are accepted, and whether they take a value, stands in the
// table in main, so a new option has to be added in both places.
const tools::ProgramText kProgram = {
    "turnstile-report", "[OPTION]... [LOG]...",
    "Reports who used the computers, when and for how long, from Turnstile's usage logs. Each\n"
    "LOG is one station; with none, the usage log named in the drive's settings is read. The\n"
    "default is a table on the terminal.",
    "      --drive=DIR          the drive whose settings name the log when no LOG is given\n"
    "                           (default $XDG_DATA_HOME/turnstile, that is\n"
    "                           ~/.local/share/turnstile)\n"
    "      --from=DATE          only sessions that begin on DATE or later\n"
    "      --to=DATE            only sessions that begin on DATE or earlier (DATE as\n"
    "                           YYYY-MM-DD or MM-DD-YYYY)\n"
    "      --by=GROUP           user (default), day, week (ISO weeks), month, station or hour\n"
    "      --csv                CSV (RFC 4180) with a header row, for spreadsheets; a name\n"
    "                           that a spreadsheet would take as a formula has a ' before it\n"
    "      --csv-raw            the same CSV with every name as it is\n"
    "      --json               one JSON document, for scripts\n"
    "      --html=FILE          one self-contained HTML page with charts; - for standard\n"
    "                           output\n"
    "      --server=CONNINFO    read the events of a lab's PostgreSQL server\n"};

int badUse(const std::string& what) {
  std::cerr << "turnstile-report: " << what << "\n";
  return kBadUse;
}

#ifdef TURNSTILE_LAB
// turnstile-report-lab: beside this program in the build, in libexec/turnstile installed.
std::string labHelper() {
  std::error_code error;
  // The helper is sought from the running program's own location, not through PATH: for
  // /usr/bin/turnstile-report the candidates are /usr/bin/turnstile-report-lab, then
  // /usr/libexec/turnstile/turnstile-report-lab.
  const fs::path self = fs::read_symlink("/proc/self/exe", error).parent_path();
  for (const fs::path& helper : {self / "turnstile-report-lab",
                                 self.parent_path() / "libexec/turnstile/turnstile-report-lab"}) {
    if (::access(helper.c_str(), X_OK) == 0) return helper.string();
  }
  // Empty means that neither candidate can be executed; readServer reports that before it makes a
  // pipe.
  return {};
}

// Each station of the lab's server, its lines in their order, numbered as the station did;
// read by the helper, which alone links the PostgreSQL client, and streamed from it.
// The months that hold the lines of the sessions that begin within the dates: from the first
// date's month to the month after the last's, for a session that runs over a month's end.
std::string firstOfMonth(std::optional<usage::Day> day, int monthsLater) {
  if (!day) return "-";
  const usage::Civil c = usage::civilOf(*day);
  // Counts months from year 0, so that adding one carries into the next year by itself: 2024-12
  // with one month more is 24288 + 11 + 1 = 24300, which divides back into 2025 and month 0 + 1,
  // that is 2025-01-01.
  const int months = c.year * 12 + (c.month - 1) + monthsLater;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-01", months / 12, months % 12 + 1);
  return text;
}

// Runs the helper with its standard output and standard error on two pipes, feeds the rows into
// the report as they arrive, then collects the helper's messages and its exit status. Some lines
// may already be in the report when this returns false, so the caller must not print the report
// after a failure.
bool readServer(tools::Report& report, const std::string& conninfo, std::optional<usage::Day> from,
                std::optional<usage::Day> to, std::string& why) {
  const std::string helper = labHelper();
  if (helper.empty()) {
    why =
        "turnstile-report-lab is missing beside turnstile-report or in libexec/turnstile (it comes "
        "with turnstile-sync, in the turnstile-lab package)";
    return false;
  }
  std::array<int, 2> rows{}, errors{};
  // The child keeps its pipe ends only as descriptors 1 and 2: dup2 clears the close-on-exec flag
  // on the copies, while the originals close at exec.
  if (::pipe2(rows.data(), O_CLOEXEC) != 0 || ::pipe2(errors.data(), O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, rows[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  // Named strings, because argv points into them and they must live until posix_spawn returns.
  std::string first = firstOfMonth(from, 0), last = firstOfMonth(to, 1);
  std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(conninfo.c_str()),
                             first.data(), last.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, hence strerror(spawned) below and not errno.
  const int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
  // From here this process needs only the read ends. A write end left open here would keep the
  // reads below from ever seeing the end of the data.
  posix_spawn_file_actions_destroy(&actions);
  ::close(rows[1]);
  ::close(errors[1]);
  if (spawned != 0) {
    ::close(rows[0]);
    ::close(errors[0]);
    why = helper + ": " + std::strerror(spawned);
    return false;
  }
  std::optional<tools::StationLines> station;
  std::string current;
  const bool read = tools::readLabRows(
      rows[0], usage::kLineLimit,
      [&](std::string_view name, std::int64_t seq, std::string_view line) {
        // A change of name is what ends a station, so the rows of one station have to follow one
        // another. finish() comes before emplace, which destroys the old StationLines.
        if (!station || name != current) {
          if (station) station->finish();
          current = name;
          station.emplace(report, current);
        }
        station->line(static_cast<std::uint64_t>(seq), line);
      },
      why);
  // No later row closes the last station, so it is finished here; without rows there is none to
  // finish.
  if (station) station->finish();
  ::close(rows[0]);
  std::string told;
  char buffer[4096];
  for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
    told.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(errors[0]);
  int status = 0;
  // A signal can interrupt the wait; it is repeated so that the status is filled in before it is
  // examined.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Well-formed rows are not enough: the helper can fail halfway, after good ones, and says so by
  // its exit status.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && read) return true;
  // The helper's own message replaces a reason from readLabRows, as it is nearer to the cause; the
  // general sentence serves when both are silent.
  if (!told.empty()) why = told;
  if (why.empty()) why = "turnstile-report-lab ended without the rows";
  return false;
}
#endif

// The usage log that the drive's settings name, as a host path.
bool logOfDrive(const storage::Drive& drive, const fs::path& drivePath, fs::path& log,
                std::string& why) {
  // The drive resolves two paths here: that of the settings file, then the log path found in it,
  // which is a drive path too. log is to be used only after true.
  fs::path settingsFile;
  std::string bytes;
  if (!drive.resolve(storage::kSettingsPath, settingsFile).ok() ||
      !storage::readFile(settingsFile, bytes, storage::kSettingsLimit, storage::Links::Refuse)
           .ok()) {
    why = "no settings on the drive " + drivePath.string() + "; name the log";
    return false;
  }
  const std::optional<storage::Settings> settings = storage::decodeForMain(bytes);
  if (!settings || settings->logPath.empty()) {
    why = "the settings on the drive " + drivePath.string() + " name no usage log";
    return false;
  }
  if (const storage::Status status = drive.resolve(settings->logPath, log); !status.ok()) {
    why = "the usage log " + settings->logPath + ": " + status.reason();
    return false;
  }
  return true;
}

// The drive's own log, with the lines its station keeps that the log does not hold yet: those
// are read first, so that a station appending them meanwhile makes them count twice, not
// never. A log that is missing while lines wait (its share gone, say) reports those alone.
bool readDrive(tools::Report& report, const fs::path& drivePath, std::string& why) {
  std::error_code error;
  const fs::path root = fs::absolute(drivePath, error);
  if (error || !fs::is_directory(root)) {
    why = "no drive at " + drivePath.string() + "; name the log, or the drive with --drive";
    return false;
  }
  const storage::Drive drive(root);
  fs::path log;
  if (!logOfDrive(drive, drivePath, log, why)) return false;

  std::vector<storage::KeptLine> lines;
  const records::Records records(drive, [](std::string_view) {});
  // Only a warning, since the log alone can still make a report.
  if (const storage::Status status = records.unlogged(lines); !status.ok()) {
    std::cerr << "turnstile-report: the lines kept on the station are left out: " << status.reason()
              << "\n";
  }
  std::vector<std::string> kept;
  for (storage::KeptLine& line : lines) kept.push_back(std::move(line.text));

  usage::LogFile file;
  if (const storage::Status status = file.open(log); !status.ok()) {
    if (kept.empty()) {
      why = status.reason();
      return false;
    }
    std::cerr << "turnstile-report: " << status.reason() << "; only the " << kept.size()
              << (kept.size() == 1 ? " line" : " lines") << " kept on the station are read\n";
  } else if (!kept.empty()) {
    std::cerr << "turnstile-report: " << kept.size()
              << (kept.size() == 1 ? " line kept on the station, not yet in the log, is"
                                   : " lines kept on the station, not yet in the log, are")
              << " read after it\n";
  }
  tools::readStation(report, log.string(), file, kept);
  // A log can open well and still fail while it is read, which is known only after readStation has
  // gone through it.
  if (!file.streamError().empty()) {
    why = file.streamError();
    return false;
  }
  return true;
}

// An option that is not given counts as success and leaves day empty, which means no bound on that
// side.
bool parseDay(const tools::CommandLine& commandLine, const char* option,
              std::optional<usage::Day>& day, std::string& why) {
  const std::optional<std::string> text = commandLine.value(option);
  if (!text) return true;
  usage::Day parsed = 0;
  if (!usage::parseDate(*text, parsed)) {
    why = std::string("--") + option + ": '" + *text + "' is not a date (YYYY-MM-DD or MM-DD-YYYY)";
    return false;
  }
  day = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tools::disableCoreDumps();
  tools::endAtOnceOnSignals();
  tools::CommandLine commandLine(kProgram,
                                 {{"drive", true},
                                  {"from", true},
                                  {"to", true},
                                  {"by", true},
                                  {"csv"},
                                  {"csv-raw"},
                                  {"json"},
                                  {"html", true},
                                  {"server", true}},
                                 std::numeric_limits<std::size_t>::max());
  if (auto status = commandLine.parse(argc, argv, std::cout, std::cerr)) return *status;

  std::string why;
  std::optional<usage::Day> from, to;
  if (!parseDay(commandLine, "from", from, why) || !parseDay(commandLine, "to", to, why)) {
    return badUse(why);
  }
  // Equal dates are allowed and select a single day.
  if (from && to && *from > *to) return badUse("--from comes after --to");
  tools::GroupBy by = tools::GroupBy::user;
  if (const auto word = commandLine.value("by"); word && !tools::parseGroupBy(*word, by)) {
    return badUse("--by: '" + *word + "' is not one of user, day, week, month, station, hour");
  }
  // Both CSV options count as one format, so giving them together is no conflict; --csv-raw then
  // decides how the cells are written.
  const bool csv = commandLine.has("csv") || commandLine.has("csv-raw");
  const int formats = csv + commandLine.has("json") + commandLine.has("html");
  if (formats > 1) return badUse("choose one of --csv, --json and --html");
#ifndef TURNSTILE_LAB
  // The option is in the table in every build, so that a build without lab support can answer with
  // the reason.
  if (commandLine.has("server")) {
    return badUse("--server: this build has no lab support; report from the stations' logs");
  }
#endif

  const std::vector<fs::path> logs(commandLine.operands().begin(), commandLine.operands().end());
  tools::Report report(by, from, to);
  // The drive is only the fallback. LOG operands and --server can be combined, and their lines
  // then go into one report.
  if (logs.empty() && !commandLine.has("server")) {
    if (!readDrive(report, commandLine.value("drive").value_or(tools::defaultDrive()), why)) {
      return badUse(why);
    }
  }
  for (const fs::path& path : logs) {
    usage::LogFile file;
    // Only the file opened changes; the station keeps the label - in the report.
    const fs::path source = path == "-" ? fs::path("/dev/stdin") : path;
    if (const storage::Status status = file.open(source); !status.ok()) {
      return badUse(path == "-" ? "standard input: " + status.reason() : status.reason());
    }
    tools::readStation(report, path.string(), file);
    if (!file.streamError().empty()) {
      return badUse(path == "-" ? "standard input: " + file.streamError() : file.streamError());
    }
  }
#ifdef TURNSTILE_LAB
  if (const auto conninfo = commandLine.value("server")) {
    if (!readServer(report, *conninfo, from, to, why)) return badUse("--server: " + why);
  }
#endif
  report.finish();

  const bool table = formats == 0;
  // With CSV, JSON or HTML the counts of unreadable lines go to standard error, where they cannot
  // mix with a document on standard output.
  if (!table) {
    for (const tools::Station& s : report.stations()) {
      if (s.counts.unreadable == 0) continue;
      std::cerr << "turnstile-report: " << tools::shown(s.label) << ": " << s.counts.unreadable
                << (s.counts.unreadable == 1 ? " unreadable line" : " unreadable lines")
                << " (listed in the report)\n";
    }
  }

  const std::optional<std::string> page = commandLine.value("html");
  if (page && *page != "-") {
    // The page is built whole in memory before the file is touched, and nothing goes to standard
    // output in this case.
    std::ostringstream bytes;
    tools::writePage(report, bytes);
    if (std::string failure; !tools::writeBeside(*page, bytes.view(), failure)) {
      std::cerr << "turnstile-report: cannot write " << *page << ": " << failure << "\n";
      return kCannotWrite;
    }
    return 0;
  }
  if (page) {
    tools::writePage(report, std::cout);
  } else if (csv) {
    tools::writeCsv(report, std::cout,
                    commandLine.has("csv-raw") ? tools::CsvCells::raw : tools::CsvCells::guarded);
  } else if (commandLine.has("json")) {
    tools::writeJson(report, std::cout);
  } else {
    tools::writeTable(report, std::cout);
  }
  // Flushed before the test, because a full disk or a closed pipe may show only when the buffered
  // bytes are really written.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "turnstile-report: cannot write the report to standard output\n";
    return kCannotWrite;
  }
  return 0;
}
