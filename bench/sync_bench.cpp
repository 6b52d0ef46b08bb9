// SPDX-License-Identifier: GPL-3.0-or-later
// bench_sync: turnstile-sync against a local PostgreSQL server that it starts for itself,
// each figure beside its baseline in the same run:
//   - 10,000 kept lines sent by the sync (read, made rows, a transaction per 1,000, sent.dat
//     moved after each), against the same rows inserted bare, one multi-row INSERT per batch;
//   - a backlog of 100,000 lines sent by the sync, against psql's \copy of the same rows;
//   - a settings save at one station until another station's data.dat holds it;
//   - the wakeups of an idle turnstile-sync over 10 seconds (its context switches).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <pqxx/pqxx>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/child.h"
#include "lab/event_row.h"
#include "lab/server.h"
#include "lab/station_key.h"
#include "lab/sync.h"
#include "storage/durable.h"
#include "storage/kept_lines.h"
#include "storage/usage_log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLines = 10'000;
constexpr std::size_t kBatch = 1000;
constexpr int kRounds = 5;

// Thrown, so that the server and the syncs started so far are ended on the way out.
[[noreturn]] void die(const std::string& why) {
  throw std::runtime_error(why);
}

void check(const storage::Status& status, const char* what) {
  if (!status.ok()) die(std::string(what) + ": " + status.reason());
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The server, with fsync on as a real one has it, gone at the end.
class BenchServer {
 public:
  BenchServer() : folder_("/tmp/turnstile-pg-bench-" + std::to_string(::getpid())) {
    if (!control("stop") || !control("start")) {
      control("stop");
      die("cannot start a server in " + folder_);
    }
  }
  ~BenchServer() { control("stop"); }
  std::string conninfo() const { return "host=" + folder_ + " user=turnstile dbname=postgres"; }

 private:
  bool control(const std::string& command) {
    const std::string line = "PG_FSYNC=on " + std::string(PG_SERVER_SCRIPT) + " " + command + " " +
                             folder_ + " >/dev/null";
    return std::system(line.c_str()) == 0;
  }
  std::string folder_;
};

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "bench-sync-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) die("no temporary folder");
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

std::string usageLine(int k) {
  char time[24];
  std::snprintf(time, sizeof time, "%02d:%02d", k / 60 % 24, k % 60);
  return k % 2 ? storage::loginLine(1, "pat", time, "03-01-2027")
               : storage::logoutLine(1, "pat", time, "03-01-2027", "1");
}

std::string keptFile(int lines = kLines) {
  std::string bytes;
  for (int k = 1; k <= lines; ++k) bytes += storage::encodeKept({k, usageLine(k)});
  return bytes;
}

// The bare baseline: the same rows, one multi-row INSERT per batch, quoted the same way.
void insertBare(pqxx::connection& db) {
  for (int start = 1; start <= kLines; start += static_cast<int>(kBatch)) {
    pqxx::work tx(db);
    std::string sql =
        "INSERT INTO bare (station, seq, kind, name, event_date, event_time, "
        "minutes, line, line_bytes) VALUES ";
    for (int k = start; k < start + static_cast<int>(kBatch) && k <= kLines; ++k) {
      const lab::EventRow row = lab::eventRow({k, usageLine(k)});
      if (k > start) sql += ',';
      sql += "('bench'," + std::to_string(row.seq) + "," + tx.quote(*row.kind) + "," +
             tx.quote(*row.name) + "," + tx.quote(*row.date) + "," + tx.quote(*row.time) + "," +
             (row.minutes ? std::to_string(*row.minutes) : "NULL") + "," + tx.quote(row.line) +
             ",NULL)";
    }
    tx.exec(sql);
    tx.commit();
  }
}

// The seconds a new station's sync takes to send `kept` (lines.dat's bytes) to the server.
double sendKept(const std::string& conninfo, const std::string& kept) {
  Folder drive;
  std::ostringstream report;
  std::unique_ptr<lab::Server> server;
  check(lab::Server::connect(conninfo, server), "connect");
  lab::SyncOptions options;
  options.drive = drive.path;
  options.conninfo = conninfo;
  options.station = {"bench", lab::newKey()};
  options.batchSize = kBatch;
  bool added = false;
  check(server->addStation(options.station.name, options.station.key, added), "add station");
  lab::Sync station(options, report);
  check(station.prepare(), "prepare");
  std::ofstream(drive.path / "windows" / "lines.dat", std::ios::binary) << kept;
  const auto start = Clock::now();
  check(station.sendPending(*server), "send");
  return seconds(Clock::now() - start);
}

void sending(const std::string& conninfo) {
  pqxx::connection db(conninfo);
  pqxx::nontransaction(db).exec("CREATE TABLE bare (LIKE events INCLUDING ALL)");
  const std::string kept = keptFile();
  std::vector<double> sync, bare;
  for (int round = 0; round < kRounds; ++round) {
    pqxx::nontransaction(db).exec("TRUNCATE events, bare");
    sync.push_back(sendKept(conninfo, kept));
    auto start = Clock::now();
    insertBare(db);
    bare.push_back(seconds(Clock::now() - start));
  }
  const auto count = pqxx::nontransaction(db).exec1("SELECT count(*) FROM events")[0].as<int>();
  if (count != kLines) die("the sync sent " + std::to_string(count) + " rows");
  const double s = median(sync), b = median(bare);
  std::printf("%-52s %8.3f s\n", "10,000 kept lines sent by the sync (median of 5)", s);
  std::printf("%-52s %8.3f s\n", "the same rows, bare multi-row INSERTs per 1,000", b);
  std::printf("%-52s %8.2f x\n", "ratio", s / b);
}

// A backlog of 100,000 lines (a station away from the server for a long while) sent by the
// sync, against the same rows loaded by psql's \copy from a CSV file, the bulk path.
void backlog(const std::string& conninfo) {
  constexpr int kBacklog = 100'000;
  pqxx::connection db(conninfo);
  pqxx::nontransaction(db).exec("CREATE TABLE IF NOT EXISTS bare (LIKE events INCLUDING ALL)");
  const std::string kept = keptFile(kBacklog);
  Folder csvFolder;
  const fs::path csv = csvFolder.path / "rows.csv";
  {
    std::ofstream out(csv, std::ios::binary);
    for (int k = 1; k <= kBacklog; ++k) {
      const lab::EventRow row = lab::eventRow({k, usageLine(k)});
      out << "bench," << k << ',' << *row.kind << ',' << *row.name << ',' << *row.date << ','
          << *row.time << ',' << (row.minutes ? std::to_string(*row.minutes) : "") << ",\""
          << row.line << "\"\n";
    }
  }
  const std::string copy = "psql -q -X '" + conninfo +
                           "' -c \"\\copy bare (station, seq, kind, name, event_date, "
                           "event_time, minutes, line) FROM '" +
                           csv.string() + "' WITH (FORMAT csv)\" >/dev/null";
  std::vector<double> sync, bulk;
  for (int round = 0; round < 3; ++round) {
    pqxx::nontransaction(db).exec("TRUNCATE events, bare");
    sync.push_back(sendKept(conninfo, kept));
    auto start = Clock::now();
    if (std::system(copy.c_str()) != 0) die("psql \\copy failed");
    bulk.push_back(seconds(Clock::now() - start));
  }
  const double s = median(sync), b = median(bulk);
  std::printf("%-52s %8.3f s\n", "100,000 kept lines sent by the sync (median of 3)", s);
  std::printf("%-52s %8.3f s\n", "the same rows by psql \\copy from CSV (whole process)", b);
  std::printf("%-52s %8.2f x\n", "ratio", s / b);
}

// A turnstile-sync process.
class SyncProcess : public bench::Child {
 public:
  SyncProcess(const fs::path& drive, const std::string& conninfo, const std::string& name)
      : bench::Child(arguments(drive, conninfo, name), "/dev/null") {
    if (!started()) die("cannot start turnstile-sync");
  }

 private:
  static std::vector<std::string> arguments(const fs::path& drive, const std::string& conninfo,
                                            const std::string& name) {
    const std::string keyFile = (drive / "station.key").string();
    std::unique_ptr<lab::Server> admin;
    std::string key;
    bool added = false;
    check(lab::Server::connect(conninfo, admin), "connect");
    check(lab::makeKeyFile(keyFile, key), "key");
    check(admin->addStation(name, key, added), "add station");
    // The held LISTEN: saves heard at once.
    return {SYNC_PROGRAM, "--drive", drive.string(), "--server", conninfo,
            "--station",  name,      "--key-file",   keyFile,    "--listen"};
  }
};

bool holds(const fs::path& file, const std::string& bytes) {
  std::string now;
  return storage::readFile(file, now).ok() && now == bytes;
}

void waitFor(const fs::path& file, const std::string& bytes) {
  const auto end = Clock::now() + 30s;
  while (!holds(file, bytes)) {
    if (Clock::now() > end) die("settings never reached " + file.string());
    std::this_thread::sleep_for(1ms);
  }
}

std::string settings(int users) {
  std::string bytes = "1.1,\"\\LOG.TXT\",10,\"ann\"\r\n" + std::to_string(users) + "\r\n";
  for (int i = 0; i < users; ++i)
    bytes += "\"user" + std::to_string(i) + "\",\"\",\"00:00@24:00\"\r\n";
  return bytes;
}

void settingsReach(const std::string& conninfo) {
  Folder a, b;
  fs::create_directories(a.path / "windows");
  check(storage::replaceFile(a.path / "windows" / "data.dat", settings(1), storage::realSys()),
        "settings");
  SyncProcess syncA(a.path, conninfo, "a"), syncB(b.path, conninfo, "b");
  waitFor(b.path / "windows" / "data.dat", settings(1));
  std::vector<double> took, local;
  for (int i = 2; i < 12; ++i) {
    // Saves a person makes, not a burst: a burst of notices is read once a second.
    std::this_thread::sleep_for(1100ms);
    const std::string bytes = settings(i);
    auto start = Clock::now();
    check(storage::replaceFile(a.path / "windows" / "data.dat", bytes, storage::realSys()), "save");
    local.push_back(seconds(Clock::now() - start));
    waitFor(b.path / "windows" / "data.dat", bytes);
    took.push_back(seconds(Clock::now() - start));
  }
  std::printf("%-52s %8.3f s\n", "a save at one station in another's data.dat (median)",
              median(took));
  std::printf("%-52s %8.3f s\n", "the save itself, the durable replace (median)", median(local));
}

void idle(const std::string& conninfo) {
  Folder drive;
  SyncProcess sync(drive.path, conninfo, "idle");
  const auto end = Clock::now() + 10s;
  while (!fs::exists(drive.path / "windows" / "sent.dat") && Clock::now() < end)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(1s);  // connected, listening, done with its first round
  const long before = sync.switches();
  std::this_thread::sleep_for(10s);
  const long after = sync.switches();
  std::printf("%-52s %8.1f /s\n", "idle turnstile-sync wakeups over 10 s",
              static_cast<double>(after - before) / 10.0);

  // Then a usage line kept on the station, until the server has committed it.
  std::vector<double> took;
  for (int k = 1; k <= 10; ++k) {
    const auto start = Clock::now();
    check(storage::appendKept(drive.path / "windows" / "lines.dat", {k, usageLine(k)},
                              storage::realSys()),
          "append");
    long long sent = 0;
    while (storage::readMark(drive.path / "windows" / "sent.dat", sent).ok() && sent < k) {
      if (Clock::now() - start > 30s) die("a line was never sent");
      std::this_thread::sleep_for(200us);
    }
    took.push_back(seconds(Clock::now() - start));
  }
  std::printf("%-52s %8.3f s\n", "a new line until the server has it (median of 10)", median(took));
}

}  // namespace

int main() {
  try {
    BenchServer server;
    {
      std::unique_ptr<lab::Server> admin;
      check(lab::Server::connect(server.conninfo(), admin), "connect");
      std::ostringstream ignored;
      check(admin->upgradeSchema(ignored), "schema");
    }
    sending(server.conninfo());
    backlog(server.conninfo());
    settingsReach(server.conninfo());
    idle(server.conninfo());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_sync: %s\n", error.what());
    return 1;
  }
  return 0;
}
