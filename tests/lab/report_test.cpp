// SPDX-License-Identifier: GPL-3.0-or-later
// turnstile-report --server: the lab's events give the same report as the stations' logs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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
