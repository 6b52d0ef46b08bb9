// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/lab_scale_setup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pqxx/pqxx>
#include <sstream>

#include "lab/server.h"
#include "storage/usage_log.h"

namespace scale {

namespace {

constexpr const char* kStationPassword = "bench-station-password";
constexpr const char* kReportPassword = "bench-report-password";
// Must equal kIdleSyncs in lab_scale_processes.cpp, whose syncs take up these connections.
constexpr int kIdleStations = 10;  // the process fleet's own, with the program's timing
constexpr int kRoomForOthers = 20;

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The handler does no more than set this; nap() turns it into an exception, because throwing out
// of a signal handler is not allowed.
std::atomic<bool> signalled{false};

// The stations' SCRAM secret with one iteration instead of PostgreSQL's 4,096. A station
// pays for its iterations with its own processor; a process that simulates thousands of
// stations would spend its time on them (and on OpenSSL's locks) and no longer send what
// they send. The server and the pooler do the same work either way.
std::string lightSecret(const std::string& password) {
  // With one iteration the salted password is a single HMAC of the salt and the block number 1,
  // keyed with the password. From it come the stored key, a hash of the client key, and the server
  // key, put together in the form PostgreSQL keeps in its catalog. The password is pasted in as it
  // stands, so it must hold no single quote.
  return "CREATE EXTENSION pgcrypto; DO $$ DECLARE salt bytea := gen_random_bytes(16); "
         "salted bytea; BEGIN salted := hmac(salt || '\\x00000001'::bytea, convert_to('" +
         password +
         "', 'UTF8'), 'sha256'); EXECUTE format('ALTER ROLE turnstile_station PASSWORD %L', "
         "'SCRAM-SHA-256$1:' || encode(salt, 'base64') || '$' || "
         "encode(sha256(hmac(convert_to('Client Key', 'UTF8'), salted, 'sha256')), 'base64') || "
         "':' || encode(hmac(convert_to('Server Key', 'UTF8'), salted, 'sha256'), 'base64')); "
         "END $$; DROP EXTENSION pgcrypto";
}

}  // namespace

void endOnSignals() {
  struct sigaction action {};
  action.sa_handler = [](int) { signalled = true; };
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void nap(std::chrono::milliseconds time) {
  const auto end = Clock::now() + time;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (signalled) die("interrupted");
    // Steps of at most 100 ms, so a signal is noticed soon even in a long nap: 250 ms is slept as
    // 100, 100 and 50.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(100)));
  }
  // Catches a signal from the last step, and makes a nap of zero length check as well.
  if (signalled) die("interrupted");
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string usageLine(std::int64_t seq) {
  char time[24];
  std::snprintf(time, sizeof time, "%02lld:%02lld", static_cast<long long>(seq / 60 % 24),
                static_cast<long long>(seq % 60));
  return seq % 2 ? storage::loginLine(1, "pat", time, "03-01-2027")
                 : storage::logoutLine(1, "pat", time, "03-01-2027", "1");
}

std::string settingsFile(int users) {
  // The second line gives the number of user lines that follow, so the two have to agree.
  std::string bytes = "1.1,\"\\LOG.TXT\",10,\"ann\"\r\n" + std::to_string(users) + "\r\n";
  for (int i = 0; i < users; ++i)
    bytes += "\"user" + std::to_string(i) + "\",\"\",\"00:00@24:00\"\r\n";
  return bytes;
}

void addStations(const std::string& adminConninfo, const std::vector<Station>& stations) {
  pqxx::connection db(adminConninfo);
  // One transaction over all batches: either every station is added or none is.
  pqxx::work tx(db);
  // Batches keep each statement's parameters to a bounded size; 12,000 stations go in as 5,000,
  // 5,000 and 2,000.
  for (std::size_t from = 0; from < stations.size(); from += 5000) {
    std::string names = "{", keys = "{";
    for (std::size_t i = from; i < std::min(stations.size(), from + 5000); ++i) {
      if (i > from) names += ',', keys += ',';
      // The array literals are built without quoting, so names and keys must be free of commas,
      // braces, quotes and backslashes.
      names += stations[i].name;
      keys += stations[i].key;
    }
    // unnest pairs the two arrays by position; the server hashes each key, and the table gets the
    // hash instead of the key.
    tx.exec_params(
        "INSERT INTO stations (station, key_hash) SELECT n, sha256(convert_to(k, 'UTF8')) "
        "FROM unnest($1::text[], $2::text[]) AS s(n, k)",
        names + "}", keys + "}");
  }
  tx.commit();
}

bool BenchLab::run(const std::string& line) {
  // Goes through the shell, which handles the variables set in front of a command and the
  // redirections.
  return std::system(line.c_str()) == 0;
}

BenchLab::BenchLab(const Settings& settings)
    : settings_(settings),
      server_("/tmp/turnstile-pg-scale-" + std::to_string(::getpid())),
      pooler_("/tmp/turnstile-pool-scale-" + std::to_string(::getpid())) {
  if (!run("PG_FSYNC=on PG_MAX_CONNECTIONS=" + std::to_string(connections()) + " " +
           PG_SERVER_SCRIPT + " start " + server_ + " >/dev/null")) {
    // When a constructor throws, the destructor does not run, so a half-started server is stopped
    // here.
    run(std::string(PG_SERVER_SCRIPT) + " stop " + server_);
    die("cannot start a server in " + server_);
  }
  const std::string owner = "host=" + server_ + " user=turnstile dbname=";
  {
    pqxx::connection admin(owner + "postgres");
    // CREATE DATABASE and ALTER SYSTEM are refused inside a transaction block, hence the
    // nontransaction.
    pqxx::nontransaction tx(admin);
    tx.exec("CREATE DATABASE district");
    tx.exec("ALTER SYSTEM SET log_connections = on");
    // %m puts the time with milliseconds first on each line, which is the form logTimes() parses.
    tx.exec("ALTER SYSTEM SET log_line_prefix = '%m [%p] '");
    tx.exec("SELECT pg_reload_conf()");
  }
  // Every role but the owner proves its password, as on a real server.
  {
    // The first matching line decides, so the owner's has to stand before the one for all. The
    // block closes the file, and the server takes it up at the reload further down, once the
    // passwords are set.
    std::ofstream hba(server_ + "/data/pg_hba.conf", std::ios::trunc);
    hba << "local all turnstile trust\nlocal all all scram-sha-256\n";
  }
  lab_.adminConninfo = owner + "district";
  {
    std::unique_ptr<lab::Server> server;
    storage::Status status =
        lab::Server::connect(lab_.adminConninfo, server, {.answerWithin = 600});
    std::ostringstream ignored;
    if (status.ok()) status = server->upgradeSchema(ignored);
    if (!status.ok()) die(status.reason());
    pqxx::connection admin(lab_.adminConninfo);
    pqxx::nontransaction tx(admin);
    // ALTER ROLE fails on a role that does not exist, so the roles' SQL runs before the statements
    // below.
    tx.exec(fileText(LAB_ROLES_SQL));
    if (settings.simulate) {
      tx.exec(lightSecret(kStationPassword));
    } else {
      tx.exec(std::string("ALTER ROLE turnstile_station PASSWORD '") + kStationPassword + "'");
    }
    tx.exec(std::string("ALTER ROLE turnstile_report PASSWORD '") + kReportPassword + "'");
    if (settings.direct) {
      // The limit stays kRoomForOthers below what connections() asks for, so the stations cannot
      // use up the slots of the owner and the report: with 100 stations it is 130 of 150.
      tx.exec("ALTER ROLE turnstile_station CONNECTION LIMIT " +
              std::to_string(settings.stations + kIdleStations + kRoomForOthers));
    }
    tx.exec("SELECT pg_reload_conf()");
  }
  // The server's socket folder is its owner's alone; the syncs run as root, so can reach it.
  const std::string common = " dbname=district user=turnstile_station password=";
  // The timeout bounds how long a report's log-in can hang, and with it the wait in Probe's
  // destructor.
  lab_.reportConninfo =
      "host=" + server_ +
      " dbname=district user=turnstile_report connect_timeout=5 password=" + kReportPassword;
  if (settings.direct) {
    lab_.stationConninfo = "host=" + server_ + common + kStationPassword;
    // No pooler is started on this path; the destructor tests the same setting before it stops
    // one.
    return;
  }
  const std::string pooler =
      "POOL_AUTH=scram-sha-256 POOL_LOG=1 POOL_SIZE=" + std::to_string(settings.poolSize) +
      " POOL_CLIENTS=" + std::to_string(settings.stations + 200) + " " + POOLER_SCRIPT;
  // Clears away a pooler that may still run in this folder; that there is none is no error, so the
  // result is ignored.
  run(pooler + " stop " + pooler_);
  if (!run(pooler + " start " + pooler_ + " " + server_ + " >/dev/null")) {
    run(std::string(PG_SERVER_SCRIPT) + " stop " + server_);
    die("cannot start PgBouncer in " + pooler_);
  }
  // A host that is a path makes libpq use the Unix socket in that folder; the port is part of the
  // socket's name.
  lab_.stationConninfo = "host=" + pooler_ + " port=6432" + common + kStationPassword;
}

BenchLab::~BenchLab() {
  // The pooler goes first, as it holds connections to the server.
  if (!settings_.direct) run(std::string(POOLER_SCRIPT) + " stop " + pooler_);
  run(std::string(PG_SERVER_SCRIPT) + " stop " + server_);
}

std::string BenchLab::poolerLog() const {
  return settings_.direct ? "" : pooler_ + "/pgbouncer.log";
}

void BenchLab::stopServer() {
  if (!run(std::string(PG_SERVER_SCRIPT) + " pause " + server_)) die("cannot stop the server");
}

void BenchLab::startServer() {
  // The same settings as at the first start, so the figures before and after the outage compare.
  if (!run("PG_FSYNC=on PG_MAX_CONNECTIONS=" + std::to_string(connections()) + " " +
           PG_SERVER_SCRIPT + " resume " + server_))
    die("cannot start the server again");
}

// A direct district needs a backend for every station that holds a connection.
int BenchLab::connections() const {
  // 100 direct stations make 100 + 10 + 40 = 150. Through the pooler the number does not grow with
  // the district, since poolSize bounds the stations' share.
  return settings_.direct ? settings_.stations + kIdleStations + 2 * kRoomForOthers : 200;
}

}  // namespace scale
