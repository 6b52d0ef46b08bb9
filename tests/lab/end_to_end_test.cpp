// SPDX-License-Identifier: GPL-3.0-or-later
// Whole stations against a real server: many drives, each with its own turnstile-sync
// process, the server stopped and started, syncs killed, settings saved in setup windows.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "storage/kept_lines.h"
#include "storage/usage_log.h"
#include "testing/temp_folder.h"
#include "tests/lab/lab_server.h"
#include "tests/lab/pooler_route.h"
#include "tests/lab/split_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using labtest::TestDatabase;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;
using Clock = std::chrono::steady_clock;

using Process = splittest::Child;

// Waits until `done` holds, looking every 20 ms; false after `limit`.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = 60s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One station: a drive, and its turnstile-sync when started.
struct Station {
  Station(std::string name, std::string conninfo)
      : name(std::move(name)), conninfo(labtest::stationRoute(std::move(conninfo))) {}
  fs::path file(const std::string& leaf) const { return drive.path() / "windows" / leaf; }
  // The lab's administrator adds the station once, with the program's own command.
  fs::path keyFile(const std::string& labName) {
    const fs::path file = errors.path() / "station.key";
    if (!fs::exists(file)) {
      Process add({SYNC_PROGRAM, "--add-station", labName, "--key-file", file.string(), "--server",
                   conninfo},
                  errors.path() / "add.err");
      if (add.wait() != 0) ADD_FAILURE() << readBytes(errors.path() / "add.err");
    }
    return file;
  }
  // A poll of a second or so, so that saves spread within a test's patience.
  void startSync(const std::vector<std::string>& options = {"--poll", "1"}) {
    std::vector<std::string> args = {SYNC_PROGRAM, "--drive",    drive.path().string(),
                                     "--server",   conninfo,     "--station",
                                     name,         "--key-file", keyFile(name).string()};
    args.insert(args.end(), options.begin(), options.end());
    sync = std::make_unique<Process>(args, errors.path() / "sync.err");
  }
  bool ready() const { return fs::exists(file("sent.dat")); }
  std::int64_t sent() const {
    long long seq = -1;
    return storage::readMark(file("sent.dat"), seq).ok() ? seq : -1;
  }
  std::string told() const { return readBytes(errors.path() / "sync.err"); }
  std::set<std::string> conflicts() const {
    return labtest::conflictFiles(drive.path() / "windows");
  }
  // A scripted session on the drive, as a person at this station would have it.
  int session(const std::string& script) const {
    const fs::path file = errors.path() / "session.tss";
    writeBytes(file, script);
    Process run({SCRIPT_PROGRAM, "--drive", drive.path().string(), file.string()},
                errors.path() / "session.err");
    return run.wait();
  }

  std::string name;
  std::string conninfo;
  testsupport::TempFolder drive{"lab-station"};
  testsupport::TempFolder errors{"lab-station-err"};
  std::unique_ptr<Process> sync;
};

std::vector<std::unique_ptr<Station>> stations(int count, const std::string& conninfo) {
  std::vector<std::unique_ptr<Station>> all;
  for (int i = 0; i < count; ++i)
    all.push_back(std::make_unique<Station>("station-" + std::to_string(i), conninfo));
  return all;
}

const std::string kLabSettings =
    "1.1,\"\\LOG.TXT\",10,\"ann\"\r\n2\r\n\"ann\",\"\",\"00:00@24:00\"\r\n"
    "\"pat\",\"\",\"00:00@24:00\"\r\n";

void startSyncs(std::vector<std::unique_ptr<Station>>& all) {
  for (auto& station : all) station->startSync();
  ASSERT_TRUE(eventually([&] {
    return std::all_of(all.begin(), all.end(), [](const auto& s) { return s->ready(); });
  }));
}

bool allHold(const std::vector<std::unique_ptr<Station>>& all, const std::string& bytes) {
  return std::all_of(all.begin(), all.end(),
                     [&](const auto& s) { return readBytes(s->file("data.dat")) == bytes; });
}

// The lab's settings come from its first station; every sync is running and every station
// holds them.
void startLab(std::vector<std::unique_ptr<Station>>& all) {
  fs::create_directories(all[0]->file(""));
  writeBytes(all[0]->file("data.dat"), kLabSettings);
  startSyncs(all);
  ASSERT_TRUE(eventually([&] { return allHold(all, kLabSettings); }));
}

// The clock of the k-th usage line of a run of sessions: pat logs in every other minute from
// 08:00 and out a minute later.
std::string clockOf(int k) {
  const int minute = 8 * 60 + (k - 1);
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 24, minute % 60);
  return text;
}

std::string usageLine(int k) {
  return k % 2 ? storage::loginLine(1.1, "pat", clockOf(k), "03-01-2027")
               : storage::logoutLine(1.1, "pat", clockOf(k), "03-01-2027", "1");
}

// pat's sessions at a station, from usage line `first` to `last` (a log-in and its log-out
// each): the station's own program on its drive, run by turnstile-script.
int recordLines(const Station& station, int first, int last) {
  std::string script;
  for (int k = first; k < last; k += 2) {
    script += "clock 03-01-2027 " + clockOf(k) + ":00\nstart\n";
    script += "type turnstile.Namebox \"pat\"\nclick turnstile.ok\nwait 1\n";
    script += "restore turnstile\nclick turnstile.logout\n";
  }
  return station.session(script);
}

// Every station's lines on the server once each, in order, as written.
void expectEveryLineOnce(const TestDatabase& db, const std::vector<std::unique_ptr<Station>>& all,
                         int count) {
  pqxx::connection connection(db.conninfo());
  pqxx::nontransaction tx(connection);
  EXPECT_EQ(tx.exec1("SELECT count(*) FROM events")[0].as<int>(),
            count * static_cast<int>(all.size()));
  for (const auto& station : all) {
    SCOPED_TRACE(station->name);
    const pqxx::result rows = tx.exec_params(
        "SELECT seq, line, kind FROM events WHERE station = $1 ORDER BY arrival", station->name);
    ASSERT_EQ(rows.size(), static_cast<size_t>(count));
    for (int k = 1; k <= count; ++k) {
      EXPECT_EQ(rows[k - 1][0].as<int>(), k) << "arrived out of order";
      EXPECT_EQ(rows[k - 1][1].as<std::string>(), usageLine(k));
      EXPECT_EQ(rows[k - 1][2].as<std::string>(), k % 2 ? "login" : "logout");
    }
    EXPECT_EQ(station->sent(), count);
  }
}

bool allSent(const std::vector<std::unique_ptr<Station>>& all, int count) {
  return std::all_of(all.begin(), all.end(), [&](const auto& s) { return s->sent() == count; });
}

// Sixteen stations make some tens of thousands of fsyncs; what these tests show is the order
// and the count of what arrives, not the disk, so the drives live in memory where there is
// a tmpfs to hold them.
class DrivesInMemory : public ::testing::Environment {
 public:
  void SetUp() override {
    if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  }
};
const auto* const kDrivesInMemory = ::testing::AddGlobalTestEnvironment(new DrivesInMemory);

constexpr int kStations = 16;
constexpr int kLines = 200;

TEST(LabEndToEnd, SixteenStationsEveryLineOnceInOrder) {
  TestDatabase db;
  auto all = stations(kStations, db.conninfo());
  startLab(all);
  std::vector<std::thread> writers;
  for (auto& station : all)
    writers.emplace_back([&station] { EXPECT_EQ(recordLines(*station, 1, kLines), 0); });
  for (auto& writer : writers) writer.join();
  ASSERT_TRUE(eventually([&] { return allSent(all, kLines); }));
  expectEveryLineOnce(db, all, kLines);
  for (auto& station : all) {
    EXPECT_EQ(station->sync->end(SIGTERM), 128 + SIGTERM);
    if (station != all[0]) {
      EXPECT_EQ(station->told(), "") << station->name;  // only the first one's save is told
    }
  }
}

TEST(LabEndToEnd, AStationIsNamedAfterItsHostByDefault) {
  TestDatabase db;
  Station station("", db.conninfo());
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  station.sync = std::make_unique<Process>(
      std::vector<std::string>{SYNC_PROGRAM, "--drive", station.drive.path().string(), "--server",
                               station.conninfo, "--key-file", station.keyFile(host).string()},
      station.errors.path() / "sync.err");
  ASSERT_TRUE(eventually([&] { return station.ready(); }));
  ASSERT_TRUE(
      storage::appendKept(station.file("lines.dat"), {1, usageLine(1)}, storage::realSys()).ok());
  ASSERT_TRUE(eventually([&] { return station.sent() == 1; }));
  EXPECT_EQ(db.scalar("SELECT station FROM events"), host);
}

TEST(LabEndToEnd, AServerAwayIsToldOnceAndLinesWaitOnTheStation) {
  labtest::PrivateServer server;
  TestDatabase db(server.folder());
  Station station("alone", db.conninfo());
  station.startSync();
  ASSERT_TRUE(eventually([&] { return station.ready(); }));
  ASSERT_TRUE(server.pause());
  ASSERT_TRUE(
      storage::appendKept(station.file("lines.dat"), {1, usageLine(1)}, storage::realSys()).ok());
  ASSERT_TRUE(eventually([&] { return station.told().find("trying again") != std::string::npos; }));
  std::this_thread::sleep_for(1500ms);  // tries after 1 and then 2 seconds
  EXPECT_EQ(station.sent(), 0);
  ASSERT_TRUE(server.resume());
  ASSERT_TRUE(eventually([&] { return station.sent() == 1; }, 90s));
  EXPECT_EQ(db.scalar("SELECT line FROM events"), usageLine(1));

  const std::string told = station.told();
  EXPECT_NE(told.find("in touch with the server again"), std::string::npos) << told;
  size_t lines = 0;
  for (size_t at = told.find("trying again"); at != std::string::npos;
       at = told.find("trying again", at + 1))
    ++lines;
  EXPECT_LE(lines, 2u) << "a reason that stays the same is told once: " << told;
}

TEST(LabEndToEnd, AServerAwayAndSyncsKilledLoseNothingAndCountNothingTwice) {
  labtest::PrivateServer server;
  TestDatabase db(server.folder());
  auto all = stations(kStations, db.conninfo());
  startLab(all);

  std::atomic<bool> writing{true};
  std::thread killer([&] {
    std::mt19937 random(std::random_device{}());
    while (writing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
      Station& victim = *all[random() % all.size()];
      victim.sync->end(SIGKILL);
      victim.startSync();
    }
  });
  // A third of the sessions with the server there, a third while it is away, the rest after.
  auto sessions = [&](int first, int last) {
    std::vector<std::thread> writers;
    for (auto& station : all)
      writers.emplace_back(
          [&station, first, last] { EXPECT_EQ(recordLines(*station, first, last), 0); });
    for (auto& writer : writers) writer.join();
  };
  sessions(1, 67);
  ASSERT_TRUE(server.pause());
  std::this_thread::sleep_for(200ms);  // an acknowledgement on its way before the stop lands
  const long long sentWhileAway = all[0]->sent();
  sessions(67, 135);
  EXPECT_EQ(all[0]->sent(), sentWhileAway) << "nothing is acknowledged by a stopped server";
  ASSERT_TRUE(server.resume());
  sessions(135, kLines + 1);
  writing = false;
  killer.join();

  ASSERT_TRUE(eventually([&] { return allSent(all, kLines); }, 90s));
  expectEveryLineOnce(db, all, kLines);
#ifndef LAB_THROUGH_POOLER
  // A pooler may hold a station's work in its queue until the server is back, so that the
  // station never hears of the stop at all.
  EXPECT_NE(all[0]->told().find("trying again"), std::string::npos) << all[0]->told();
#endif
}

// The supervisor ann adds a user in the setup window and saves.
std::string addUser(const std::string& name) {
  return "clock 03-01-2027 09:00:00\nstart\ntype turnstile.Namebox \"ann\"\nclick turnstile.ok\n"
         "restore turnstile\nclick turnstile.supervise\nclick Setup.next\nclick Setup.next\n"
         "type Setup.username \"" +
         name + "\"\nclick Setup.ok\npoweroff\n";
}

TEST(LabEndToEnd, ASaveAtOneStationReachesEveryOtherAndTheirNextStartUsesIt) {
  TestDatabase db;
  auto all = stations(kStations, db.conninfo());
  startLab(all);

  ASSERT_EQ(all[0]->session(addUser("zoe")), 0);
  const auto saved = Clock::now();
  const std::string bytes = readBytes(all[0]->file("data.dat"));
  ASSERT_NE(bytes.find("\"zoe\""), std::string::npos);
  ASSERT_TRUE(eventually([&] { return allHold(all, bytes); }));
  const auto took = std::chrono::duration<double>(Clock::now() - saved).count();
  std::printf("a save reached %d other stations' data.dat in %.3f s\n", kStations - 1, took);
  RecordProperty("propagation_seconds", std::to_string(took));
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "2");

  Station& other = *all[5];
  ASSERT_EQ(other.session("clock 03-01-2027 10:00:00\nstart\ntype turnstile.Namebox \"zoe\"\n"
                          "click turnstile.ok\npoweroff\n"),
            0);
  EXPECT_NE(readBytes(other.drive.path() / "LOG.TXT").find("Name: zoe"), std::string::npos);
  for (auto& station : all) EXPECT_TRUE(station->conflicts().empty());
}

TEST(LabEndToEnd, TwoSavesFromTheSameVersionLeaveOneVersionAndOneConflict) {
  TestDatabase db;
  auto all = stations(2, db.conninfo());
  startLab(all);

  // Both save from version 1 while their syncs are down, then the syncs start together.
  for (auto& station : all) station->sync->end(SIGTERM);
  ASSERT_EQ(all[0]->session(addUser("amy")), 0);
  ASSERT_EQ(all[1]->session(addUser("bea")), 0);
  const std::string saves[] = {readBytes(all[0]->file("data.dat")),
                               readBytes(all[1]->file("data.dat"))};
  ASSERT_NE(saves[0], saves[1]);
  for (auto& station : all) station->startSync();

  auto conflicts = [&] { return all[0]->conflicts().size() + all[1]->conflicts().size(); };
  ASSERT_TRUE(eventually([&] {
    return conflicts() == 1 &&
           readBytes(all[0]->file("data.dat")) == readBytes(all[1]->file("data.dat"));
  }));
  std::this_thread::sleep_for(500ms);  // nothing more is to come
  EXPECT_EQ(conflicts(), 1u);
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "2");

  const int loser = all[0]->conflicts().empty() ? 1 : 0;
  const int winner = 1 - loser;
  pqxx::connection connection(db.conninfo());
  const std::string server =
      pqxx::binarystring(pqxx::nontransaction(connection).exec1("SELECT bytes FROM settings")[0])
          .str();
  EXPECT_EQ(server, saves[winner]);
  EXPECT_TRUE(allHold(all, saves[winner]));
  EXPECT_EQ(readBytes(all[loser]->file(*all[loser]->conflicts().begin())), saves[loser])
      << "the refused save is kept whole";
  EXPECT_NE(all[loser]->told().find("refused"), std::string::npos) << all[loser]->told();
}

// The bytes a process has read, sockets included.
long long bytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    long long value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return -1;
}

// Anybody may NOTIFY any channel, the station role included. A flood of notices costs a
// sync a read of the version per burst, not a read of the settings per notice.
TEST(LabEndToEnd, ANoticeFloodIsNoFloodOfSettings) {
  labtest::Roles roles;
  TestDatabase db;
  db.exec(roles.named(labtest::fileText(LAB_ROLES_SQL)));
  // A lab's settings of a hundred users with long names: about 420 KB.
  std::string settings = "1,\"\\LOG.TXT\",10,\"ann\"\r\n100\r\n";
  for (int i = 0; i < 100; ++i)
    settings += "\"" + std::string(4000, 'a') + std::to_string(i) + "\",\"\",\"00:00@24:00\"\r\n";
  Station station("flooded", db.conninfo());
  station.startSync({"--listen"});
  ASSERT_TRUE(eventually([&] { return station.ready(); }));
  writeBytes(station.file("data.dat"), settings);
  ASSERT_TRUE(eventually([&] { return db.scalar("SELECT version FROM settings") == "1"; }));
  std::this_thread::sleep_for(500ms);
  const long long before = bytesRead(station.sync->pid());

  pqxx::connection attacker(db.conninfo() + " user=" + roles.station());
  for (int i = 0; i < 500; ++i) {
    pqxx::nontransaction(attacker).exec("NOTIFY turnstile_settings, '1'");
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(2s);
  const long long read = bytesRead(station.sync->pid()) - before;
  std::printf("bytes read by the sync during 500 notices: %lld\n", read);
  EXPECT_LT(read, static_cast<long long>(settings.size())) << "not one whole read of the settings";
  ASSERT_TRUE(
      storage::appendKept(station.file("lines.dat"), {1, usageLine(1)}, storage::realSys()).ok());
  EXPECT_TRUE(eventually([&] { return station.sent() == 1; })) << "and it still works";
}

// A server process that stops answering (stopped, or at the end of a frozen link) keeps its
// socket open, so nothing but a deadline notices. The sync checks a silent link, gives up
// on it, says so, and goes on with a new connection.
TEST(LabEndToEnd, AStoppedServerProcessIsNoticedAndLeftBehind) {
  TestDatabase db;
  Station station("stopped", db.conninfo());
  station.startSync({"--listen", "--check-after", "1", "--answer-within", "2"});
  ASSERT_TRUE(eventually([&] { return station.ready(); }));
  ASSERT_TRUE(eventually([&] {
    return !db.scalar(
                  "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                  "pid <> pg_backend_pid() AND backend_type = 'client backend'")
                .empty();
  }));
  const pid_t backend =
      std::stoi(db.scalar("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
                          "pid <> pg_backend_pid() AND backend_type = 'client backend'"));
  ASSERT_EQ(::kill(backend, SIGSTOP), 0);
  const bool noticed = eventually(
      [&] { return station.told().find("no answer from the server") != std::string::npos; }, 30s);
  ASSERT_TRUE(
      storage::appendKept(station.file("lines.dat"), {1, usageLine(1)}, storage::realSys()).ok());
  const bool sent = eventually([&] { return station.sent() == 1; }, 30s);
  ::kill(backend, SIGCONT);
  EXPECT_TRUE(noticed) << station.told();
  EXPECT_TRUE(sent) << "a new connection, while the old process is still stopped";
  EXPECT_NE(station.told().find("a check of the link"), std::string::npos) << station.told();
}

// By default a sync keeps no connection while idle, and asks after the settings every poll
// period: a station's save reaches the others within a period and a half, and meanwhile
// nothing of theirs stands on the server.
TEST(LabEndToEnd, IdleStationsHoldNoConnectionAndSavesComeWithThePoll) {
  TestDatabase db;
  auto all = stations(3, db.conninfo());
  for (auto& station : all) station->startSync({"--poll", "2", "--release-after", "1"});
  ASSERT_TRUE(eventually([&] {
    return std::all_of(all.begin(), all.end(), [](const auto& s) { return s->ready(); });
  }));
  const std::string backends =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
      "pg_backend_pid() AND backend_type = 'client backend'";
  EXPECT_TRUE(eventually([&] { return db.scalar(backends) == "0"; }, 10s)) << db.scalar(backends);
  writeBytes(all[0]->file("data.dat"), kLabSettings);
  const auto saved = Clock::now();
  EXPECT_TRUE(eventually(
      [&] {
        return fs::exists(all[1]->file("data.dat")) && fs::exists(all[2]->file("data.dat")) &&
               readBytes(all[1]->file("data.dat")) == kLabSettings &&
               readBytes(all[2]->file("data.dat")) == kLabSettings;
      },
      20s));
  std::printf("a save reached the other stations in %.1f s (poll 2 s)\n",
              std::chrono::duration<double>(Clock::now() - saved).count());
  ASSERT_TRUE(
      storage::appendKept(all[2]->file("lines.dat"), {1, usageLine(1)}, storage::realSys()).ok());
  EXPECT_TRUE(eventually([&] { return all[2]->sent() == 1; })) << "a line connects at once";
  EXPECT_TRUE(eventually([&] { return db.scalar(backends) == "0"; }, 10s));
}

}  // namespace
