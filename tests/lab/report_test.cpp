// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-report --server: the lab's events give the same report as the stations' logs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lab/event_row.h"
#include "testing/temp_folder.h"
#include "tests/lab/lab_server.h"

namespace {

namespace fs = std::filesystem;
using labtest::TestDatabase;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A log's lines as a station sends them: numbered from 1, each its text between the quotes.
// A line a station could not have written goes as it stands, so that both reports show it
// alike.
std::vector<lab::EventRow> rowsOf(const fs::path& log) {
  const std::string bytes = readAll(log);
  std::vector<lab::EventRow> rows;
  std::size_t at = 0;
  for (std::int64_t seq = 1; at < bytes.size(); ++seq) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool quoted = line.size() >= 2 && line.front() == '"' && line.back() == '"';
    rows.push_back(lab::eventRow({seq, quoted ? line.substr(1, line.size() - 2) : line}));
    at = end + 1;
  }
  return rows;
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome report(const std::string& args, const fs::path& folder) {
  testsupport::TempFolder dir("lab-report");
  const std::string command = "cd '" + folder.string() + "' && '" REPORT_PROGRAM "' " + args +
                              " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
  const int raw = std::system(command.c_str());
  Outcome run;
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = readAll(dir / "out");
  run.err = readAll(dir / "err");
  return run;
}

TEST(LabReport, TheServersEventsReportAsTheStationsLogsDo) {
  TestDatabase db;
  std::unique_ptr<lab::Server> server;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), server).ok());
  const std::vector<std::string> stations = {"station-a.log", "station-b.log", "station-c.log"};
  // Sent in the order a lab's stations would interleave them: the report keeps each apart.
  for (const std::string& station : {stations[2], stations[0], stations[1]}) {
    std::int64_t differing = 0;
    const storage::Status sent =
        server->sendEvents(db.station(station), rowsOf(fs::path(FIXTURE) / station), differing);
    ASSERT_TRUE(sent.ok()) << sent.reason();
  }
  for (const char* format : {"--json", "--csv --by day", "--csv --by station", "--by hour"}) {
    SCOPED_TRACE(format);
    const Outcome fromLogs =
        report(std::string(format) + " station-a.log station-b.log station-c.log", FIXTURE);
    const Outcome fromServer =
        report(std::string(format) + " --server '" + db.conninfo() + "'", FIXTURE);
    EXPECT_EQ(fromServer.status, 0) << fromServer.err;
    EXPECT_NE(fromLogs.out.find("ession"), std::string::npos) << fromLogs.out;
    EXPECT_EQ(fromServer.out, fromLogs.out);
    EXPECT_EQ(fromServer.err, fromLogs.err);
  }
}

// A log line as a station writes it, between its quotes.
std::string logLine(const std::string& name, const std::string& what, const std::string& when,
                    int minutes = -1) {
  std::string text = "Name: " + name;
  text.resize(40, ' ');
  text += what + ": " + when;
  if (minutes >= 0) text += "  Time taken(mins): " + std::to_string(minutes);
  return text;
}

// How many times each month's table has been read: once the other sessions have ended, so
// that their counts are in.
std::map<std::string, long> monthsRead(const TestDatabase& db) {
  for (int tries = 0; tries < 200; ++tries) {
    if (db.scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND pid <> pg_backend_pid()") == "0")
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  pqxx::connection c(db.conninfo());
  std::map<std::string, long> read;
  for (const auto& r :
       pqxx::nontransaction(c).exec("SELECT relname, coalesce(seq_scan, 0) + coalesce(idx_scan, 0) "
                                    "FROM pg_stat_user_tables WHERE relname LIKE 'events\\_%'"))
    read[r[0].c_str()] = r[1].as<long>();
  return read;
}

// Half a year of two stations, with sessions over the ends of March and April, an unreadable
// line and one still open: a report of some dates reads as the logs do, from the months that
// hold those dates' sessions and no others.
TEST(LabReport, ADateRangeReadsItsMonthsAloneAndReportsAsTheLogsDo) {
  TestDatabase db;
  const std::vector<std::string> months = {"2025_01", "2025_02", "2025_03",
                                           "2025_04", "2025_05", "2025_06"};
  for (const std::string& m : months)
    db.exec("SELECT events_add_month(to_date('" + m + "', 'YYYY_MM'))");
  testsupport::TempFolder folder("lab-months");
  const std::map<std::string, std::vector<std::string>> logs = {
      {"north.log",
       {logLine("carol", "Logged In", "23:30 03-31-2025"),
        logLine("carol", "Logged Out", "00:30 04-01-2025", 60), "a line nobody wrote"}},
      {"south.log",
       {logLine("dave", "Logged In", "22:00 04-30-2025"),
        logLine("dave", "Emergency Logout?", "02:00 05-01-2025", 240)}},
  };
  std::unique_ptr<lab::Server> server;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), server).ok());
  for (const auto& [station, extra] : logs) {
    std::vector<std::pair<std::string, std::string>> lines;  // sorted by when
    const std::string who = station == "north.log" ? "ann" : "bob";
    for (int day = 2; day < 180; day += 4) {
      const std::string date = db.scalar("SELECT to_char(date '2025-01-01' + " +
                                         std::to_string(day) + ", 'MM-DD-YYYY')");
      const std::string key = db.scalar("SELECT to_char(date '2025-01-01' + " +
                                        std::to_string(day) + ", 'YYYY-MM-DD')");
      lines.emplace_back(key + " 09:00", logLine(who, "Logged In", "09:00 " + date));
      lines.emplace_back(key + " 10:30", logLine(who, "Logged Out", "10:30 " + date, 90));
    }
    lines.emplace_back("2025-03-31 23:30", extra[0]);
    lines.emplace_back("2025-04-01 00:30", extra[1]);
    if (extra.size() > 2) lines.emplace_back("2025-02-14 12:00", extra[2]);
    lines.emplace_back("2025-06-29 08:00", logLine(who, "Logged In", "08:00 06-29-2025"));
    std::sort(lines.begin(), lines.end());
    std::string bytes;
    for (const auto& [when, text] : lines)
      bytes += text.starts_with("Name: ") ? "\"" + text + "\"\r\n" : text + "\r\n";
    testsupport::writeBytes(folder / station, bytes);
    std::int64_t differing = 0;
    ASSERT_TRUE(server->sendEvents(db.station(station), rowsOf(folder / station), differing).ok());
  }
  server.reset();

  struct Case {
    const char* dates;
    std::vector<std::string> read;  // besides events_other, always read
  };
  const Case cases[] = {
      {"--from 2025-03-10 --to 2025-03-31", {"2025_03", "2025_04"}},
      {"--from 2025-04-01 --to 2025-04-30", {"2025_04", "2025_05"}},
      {"--from 2025-05-20", {"2025_05", "2025_06"}},
      {"--to 2025-01-31", {"2025_01", "2025_02"}},
      {"", months},
  };
  for (const Case& c : cases) {
    for (const char* format : {"--json", "--csv --by day"}) {
      SCOPED_TRACE(std::string(c.dates) + " " + format);
      const std::string args = std::string(c.dates) + " " + format;
      const Outcome fromLogs = report(args + " north.log south.log", folder.path());
      const std::map<std::string, long> before = monthsRead(db);
      const Outcome fromServer = report(args + " --server '" + db.conninfo() + "'", folder.path());
      const std::map<std::string, long> after = monthsRead(db);
      EXPECT_EQ(fromServer.status, 0) << fromServer.err;
      EXPECT_NE(fromLogs.out.find("ession"), std::string::npos) << fromLogs.out;
      // A station's count of lines is of those read, which are its months' alone.
      const std::regex counted("\"lines\": [0-9]+");
      EXPECT_EQ(std::regex_replace(fromServer.out, counted, "\"lines\": N"),
                std::regex_replace(fromLogs.out, counted, "\"lines\": N"));
      EXPECT_EQ(fromServer.err, fromLogs.err);
      std::vector<std::string> read;
      for (const auto& [table, count] : after)
        if (count > before.at(table) && table != "events_other") read.push_back(table.substr(7));
      EXPECT_EQ(read, c.read);
      EXPECT_GT(after.at("events_other"), before.at("events_other"));
    }
  }
}

TEST(LabReport, AServerItCannotReachIsOneLineAndStatusTwo) {
  const Outcome run = report("--server 'host=/proc/self/no/such dbname=lab'", FIXTURE);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("turnstile-report: --server: ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// Rows of any size that a lab of the first schema let its stations insert: the report reads
// each line no further than a station writes one, so its memory stays small.
TEST(LabReport, HugeRowsOfAnOlderLabAreReadInBoundedMemory) {
  TestDatabase db(TestDatabase::UpTo{1});
  db.exec(
      "INSERT INTO events (station, seq, line) SELECT 'big', n, repeat('x', 5 << 20) "
      "FROM generate_series(1, 40) n");
  std::unique_ptr<lab::Server> owner;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), owner).ok());
  std::ostringstream ignored;
  ASSERT_TRUE(owner->upgradeSchema(ignored).ok());
  EXPECT_EQ(db.scalar("SELECT sum(octet_length(line)) FROM events"),
            std::to_string(40LL * (5 << 20)))
      << "the rows are all there, whole";

  const pid_t child = ::fork();
  if (child == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    const std::string server = "--server=" + db.conninfo();
    ::execl(REPORT_PROGRAM, REPORT_PROGRAM, server.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  std::printf("peak memory of the report over 40 rows of 5 MiB: %ld KiB\n", usage.ru_maxrss);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB";
}

}  // namespace
