// SPDX-License-Identifier: GPL-3.0-or-later
// The sync's rounds in one process against a real server: lines sent in batches and sent.dat
// moved past them, and the station's settings kept in step with the lab's.
#include <sstream>

#include "lab/sync.h"
#include "lab/synced_settings.h"
#include "storage/settings_file.h"
#include "testing/temp_folder.h"
#include "tests/lab/lab_server.h"

namespace {

namespace fs = std::filesystem;
using labtest::TestDatabase;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

std::string keptLines(std::int64_t from, std::int64_t to, const std::string& text = "line") {
  std::string bytes;
  for (std::int64_t seq = from; seq <= to; ++seq)
    bytes += std::to_string(seq) + ",\"" + text + " " + std::to_string(seq) + "\"\r\n";
  return bytes;
}

const std::string kOpen = "0,\"\\WINDOWS\\LOG.TXT\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n";
const std::string kOpenQuiet = ".1,\"\\WINDOWS\\LOG.TXT\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n";
const std::string kPerUser = "1,\"\\LOG.TXT\",10,\"ann\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n";

// One station: its drive and its sync, connected to the test's database.
struct Station {
  lab::SyncOptions options(const TestDatabase& db, lab::StationId id, std::size_t batch) {
    lab::SyncOptions o;
    o.drive = drive.path();
    o.conninfo = db.conninfo();
    o.station = std::move(id);
    o.batchSize = batch;
    return o;
  }
  Station(const TestDatabase& db, const std::string& name, std::size_t batch = 1000)
      : Station(db, db.station(name), batch) {}
  Station(const TestDatabase& db, lab::StationId id, std::size_t batch = 1000)
      : sync(options(db, std::move(id), batch), report) {
    storage::Status status = sync.prepare();
    if (status.ok()) status = lab::Server::connect(db.conninfo(), server);
    if (!status.ok()) throw std::runtime_error(status.reason());
    sync.now = [] { return std::time_t(1'800'000'000); };
  }
  fs::path file(const std::string& name) const { return drive.path() / "windows" / name; }
  std::string read(const std::string& name) const { return readBytes(file(name)); }
  void write(const std::string& name, const std::string& bytes) const {
    writeBytes(file(name), bytes);
  }
  storage::Status send() { return sync.sendPending(*server); }
  storage::Status reconcile() { return sync.reconcileSettings(*server); }
  std::set<std::string> conflicts() const {
    return labtest::conflictFiles(drive.path() / "windows");
  }

  testsupport::TempFolder drive{"lab-drive"};
  std::ostringstream report;
  lab::Sync sync;
  std::unique_ptr<lab::Server> server;
};

TEST(SyncLines, PrepareStartsLabModeOnlyOnce) {
  TestDatabase db;
  Station station(db, "s1");
  EXPECT_EQ(station.read("sent.dat"), "0\r\n");
  station.write("sent.dat", "12\r\n");
  ASSERT_TRUE(station.sync.prepare().ok());
  EXPECT_EQ(station.read("sent.dat"), "12\r\n") << "a station's progress is never reset";
}

TEST(SyncLines, SentInBatchesInOrderAndSentMovesPastThem) {
  TestDatabase db;
  Station station(db, "s1", 1000);
  station.write("lines.dat", keptLines(1, 2500));
  ASSERT_TRUE(station.send().ok());
  EXPECT_EQ(station.read("sent.dat"), "2500\r\n");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "2500");
  EXPECT_EQ(db.scalar("SELECT count(DISTINCT received) FROM events"), "3") << "a batch, a commit";
  EXPECT_EQ(db.scalar("SELECT bool_and(line = 'line ' || seq) FROM events"), "t");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM (SELECT seq, row_number() OVER (ORDER BY arrival) "
                      "AS n FROM events) o WHERE seq <> n"),
            "0");

  // Turnstile drops what every consumer has and goes on appending.
  station.write("lines.dat", keptLines(2400, 2510));
  ASSERT_TRUE(station.send().ok());
  EXPECT_EQ(station.read("sent.dat"), "2510\r\n");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "2510");
}

// A round's lines and its reading of the settings are one transaction (a pooler hands the
// station one server's process for it); a backlog commits every tenth batch, and a batch
// the server refuses leaves the round's batches before it committed, sent.dat past them.
TEST(SyncLines, ARoundIsOneTransactionABacklogCommitsEveryTenBatches) {
  TestDatabase db;
  Station station(db, "s1", 100);
  // Each round a sync's first, as after a start: everything on the drive is to do.
  const auto round = [&] {
    lab::Sync sync(station.sync.options(), station.report);
    std::unique_ptr<lab::Server> server;
    return sync.round(server);
  };
  station.write("lines.dat", keptLines(1, 250));
  ASSERT_TRUE(round().ok()) << station.report.str();
  EXPECT_EQ(db.scalar("SELECT count(*) || ' in ' || count(DISTINCT received) FROM events"),
            "250 in 1");
  EXPECT_EQ(station.read("sent.dat"), "250\r\n");

  station.write("lines.dat", keptLines(1, 2750));
  ASSERT_TRUE(round().ok()) << station.report.str();
  EXPECT_EQ(db.scalar("SELECT string_agg(n::text, ',' ORDER BY first) FROM (SELECT received, "
                      "count(*) AS n, min(seq) AS first FROM events WHERE seq > 250 GROUP BY 1) t"),
            "1000,1000,500");
  EXPECT_EQ(station.read("sent.dat"), "2750\r\n");

  // A line 3650 of other text on the server: the batch holding it is refused.
  db.exec("INSERT INTO events (station, seq, line) VALUES ('s1', 3650, 'another drive')");
  station.write("lines.dat", keptLines(1, 4000));
  const storage::Status refused = round();
  EXPECT_NE(refused.reason().find("lines 3551 to 3650"), std::string::npos) << refused.reason();
  EXPECT_EQ(db.scalar("SELECT max(seq) FROM events WHERE line <> 'another drive'"), "3550")
      << "the round's batches before the refused one are the server's";
  EXPECT_EQ(station.read("sent.dat"), "3550\r\n");
}

TEST(SyncLines, AResendAfterALostAcknowledgementCountsNothingTwice) {
  TestDatabase db;
  Station station(db, "s1", 7);
  station.write("lines.dat", keptLines(1, 50));
  ASSERT_TRUE(station.send().ok());
  station.write("sent.dat", "0\r\n");  // the server committed, the station never heard
  ASSERT_TRUE(station.send().ok());
  EXPECT_EQ(station.read("sent.dat"), "50\r\n");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "50");
  EXPECT_EQ(station.report.str(), "");
}

TEST(SyncLines, ATornTailWaitsForItsEnd) {
  TestDatabase db;
  Station station(db, "s1");
  station.write("lines.dat", keptLines(1, 3) + "4,\"line");
  ASSERT_TRUE(station.send().ok());
  EXPECT_EQ(station.read("sent.dat"), "3\r\n");
  station.write("lines.dat", keptLines(1, 4));
  ASSERT_TRUE(station.send().ok());
  EXPECT_EQ(db.scalar("SELECT line FROM events WHERE seq = 4"), "line 4");

  // A record out of order is no reason to go back, nor to stop.
  station.write("lines.dat", keptLines(5, 6) + keptLines(2, 2, "again") + keptLines(7, 7));
  ASSERT_TRUE(station.send().ok());
  EXPECT_EQ(station.read("sent.dat"), "7\r\n");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "7");
  EXPECT_EQ(db.scalar("SELECT line FROM events WHERE seq = 2"), "line 2");
}

TEST(SyncLines, AnotherDriveUnderTheSameNameIsRefusedAndKeepsItsLines) {
  TestDatabase db;
  Station first(db, "clone");
  first.write("lines.dat", keptLines(1, 5, "first"));
  ASSERT_TRUE(first.send().ok());
  Station second(db, first.sync.options().station);
  second.write("lines.dat", keptLines(1, 6, "second"));
  storage::Status status = second.send();
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.reason().find("another drive use this station name"), std::string::npos)
      << status.reason();
  EXPECT_EQ(second.read("sent.dat"), "0\r\n");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events WHERE line LIKE 'first%'"), "5");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "5") << "none of the batch's new lines";
}

TEST(SyncLines, UnreadableRecordsDoNotHoldTheRestBack) {
  TestDatabase db;
  Station station(db, "s1");
  station.write("lines.dat", keptLines(1, 2) + "garbage\r\n" + keptLines(3, 4));
  ASSERT_TRUE(station.send().ok());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "4");
  std::filesystem::remove(station.file("sent.dat"));
  ASSERT_TRUE(station.send().ok()) << "a sent.dat removed by hand starts lab mode again";
  EXPECT_EQ(station.read("sent.dat"), "4\r\n");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "4");
}

TEST(SyncSettings, TheFirstSaveOfTheLabIsPushed) {
  TestDatabase db;
  Station station(db, "s1");
  ASSERT_TRUE(station.reconcile().ok());
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "0") << "no settings, nothing to push";
  EXPECT_FALSE(fs::exists(station.file("data.dat")));

  station.write("data.dat", kOpen);
  ASSERT_TRUE(station.reconcile().ok());
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "1");
  EXPECT_EQ(db.scalar("SELECT convert_from(bytes, 'UTF8') FROM settings"), kOpen);
  EXPECT_EQ(db.scalar("SELECT station FROM settings"), "s1");
  EXPECT_EQ(station.read("synced.dat"), "1,\"" + lab::settingsDigest(kOpen) + "\"\r\n");
  ASSERT_TRUE(station.reconcile().ok());
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "1") << "the same bytes are no new save";
}

TEST(SyncSettings, ANewerVersionIsInstalledAndTheNextSaveBuildsOnIt) {
  TestDatabase db;
  Station a(db, "a"), b(db, "b");
  a.write("data.dat", kOpen);
  ASSERT_TRUE(a.reconcile().ok());
  ASSERT_TRUE(b.reconcile().ok());
  EXPECT_EQ(b.read("data.dat"), kOpen) << "a station without settings takes the lab's";

  b.write("data.dat", kPerUser);
  ASSERT_TRUE(b.reconcile().ok());
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "2");
  ASSERT_TRUE(a.reconcile().ok());
  EXPECT_EQ(a.read("data.dat"), kPerUser);
  EXPECT_EQ(a.read("synced.dat"), "2,\"" + lab::settingsDigest(kPerUser) + "\"\r\n");
  EXPECT_TRUE(a.conflicts().empty());
  EXPECT_TRUE(b.conflicts().empty());
}

// The lab's settings are installed only when a station can start from them and their log
// names no file of the station's.
TEST(SyncSettings, SettingsAStationCannotLiveWithAreNotInstalled) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"the kept lines as the log",
       "1,\"\\windows\\lines.dat\",10,\"ann\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n"},
      {"the drive's lock as the log",
       "1,\"\\WINDOWS\\TURNSTILE.LOCK\",10,\"ann\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n"},
      {"the windows folder as the log",
       "1,\"\\windows\",10,\"ann\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDatabase db;
    Station a(db, "a"), b(db, "b");
    b.write("data.dat", kPerUser);
    ASSERT_TRUE(b.reconcile().ok());  // the lab's first settings, from b
    a.write("data.dat", c.bytes);
    a.write("synced.dat", "1,\"" + lab::settingsDigest(kPerUser) + "\"\r\n");
    ASSERT_TRUE(a.reconcile().ok());  // a's save, pushed as the lab's next version
    ASSERT_EQ(db.scalar("SELECT version FROM settings"), "2");
    const storage::Status installed = b.reconcile();
    EXPECT_EQ(installed.code(), storage::Code::Refused);
    EXPECT_NE(installed.reason().find("not installed"), std::string::npos) << installed.reason();
    EXPECT_EQ(b.read("data.dat"), kPerUser) << "the station keeps what it had";
  }
}

TEST(SyncSettings, ASaveFromAnOlderVersionIsKeptBesideTheLabs) {
  TestDatabase db;
  Station a(db, "a"), b(db, "b");
  a.write("data.dat", kOpen);
  ASSERT_TRUE(a.reconcile().ok());
  ASSERT_TRUE(b.reconcile().ok());
  a.write("data.dat", kPerUser);    // a saves from version 1 ...
  b.write("data.dat", kOpenQuiet);  // ... and so does b, before it hears of a's save
  ASSERT_TRUE(a.reconcile().ok());
  ASSERT_TRUE(b.reconcile().ok());

  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "2");
  EXPECT_EQ(b.read("data.dat"), kPerUser);
  ASSERT_EQ(b.conflicts().size(), 1u);
  const std::string kept = *b.conflicts().begin();
  EXPECT_EQ(kept, storage::conflictName("data.dat", 1'800'000'000));
  EXPECT_EQ(b.read(kept), kOpenQuiet) << "nothing typed is lost";
  const std::string told = b.report.str();
  EXPECT_NE(told.find("refused"), std::string::npos) << told;
  EXPECT_NE(told.find(kept), std::string::npos) << told;
  EXPECT_TRUE(a.conflicts().empty());

  // A second refusal within the same second gets a name of its own.
  b.write("data.dat", kOpen);
  db.exec("UPDATE settings SET version = version + 1");
  ASSERT_TRUE(b.reconcile().ok());
  EXPECT_EQ(b.conflicts().size(), 2u);
  EXPECT_EQ(b.read(kept + "-2"), kOpen);
}

TEST(SyncSettings, AKillBetweenInstallAndMemoryIsNoSave) {
  TestDatabase db;
  Station a(db, "a"), b(db, "b");
  a.write("data.dat", kOpen);
  ASSERT_TRUE(a.reconcile().ok());
  ASSERT_TRUE(b.reconcile().ok());
  a.write("data.dat", kPerUser);
  ASSERT_TRUE(a.reconcile().ok());
  b.write("data.dat", kPerUser);  // installed, then killed before synced.dat was written
  ASSERT_TRUE(b.reconcile().ok());
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "2");
  EXPECT_TRUE(b.conflicts().empty());
  EXPECT_EQ(b.read("synced.dat"), "2,\"" + lab::settingsDigest(kPerUser) + "\"\r\n");
}

TEST(SyncSettings, AServerThatLostItsSettingsIsGivenTheStations) {
  TestDatabase db;
  Station a(db, "a");
  a.write("data.dat", kOpen);
  a.write("synced.dat", "5,\"" + lab::settingsDigest(kOpen) + "\"\r\n");
  ASSERT_TRUE(a.reconcile().ok());
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "1");
  EXPECT_TRUE(a.conflicts().empty());
}

TEST(SyncSettings, NoSettingsRowChangesNothingOnTheStation) {
  TestDatabase db;
  Station a(db, "a");
  a.write("data.dat", kOpen);
  db.exec("DELETE FROM settings");
  EXPECT_FALSE(a.reconcile().ok());
  EXPECT_EQ(a.read("data.dat"), kOpen);
  EXPECT_TRUE(a.conflicts().empty());
}

}  // namespace

namespace {

// However often a station's saves are refused, the drive keeps the newest few, and the same
// save refused again is kept once.
TEST(SyncSettings, RefusedSavesKeepABoundedFolder) {
  TestDatabase db;
  Station a(db, "a"), b(db, "b");
  a.write("data.dat", kOpen);
  ASSERT_TRUE(a.reconcile().ok());
  ASSERT_TRUE(b.reconcile().ok());
  std::time_t clock = 1'800'000'000;
  b.sync.now = [&] { return clock; };
  for (int i = 0; i < 30; ++i) {
    ++clock;
    db.exec("UPDATE settings SET version = version + 1");  // the lab moves on meanwhile
    // a save of its own each time, from the version before
    b.write("data.dat",
            ".1,\"\\LOG" + std::to_string(i) + "\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n");
    ASSERT_TRUE(b.reconcile().ok());
  }
  const std::set<std::string> kept = b.conflicts();
  EXPECT_EQ(kept.size(), lab::kKeptConflicts);
  EXPECT_EQ(b.read(*kept.rbegin()), ".1,\"\\LOG29\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n")
      << "the newest is kept";
  EXPECT_EQ(kept.count(storage::conflictName("data.dat", 1'800'000'001)), 0u)
      << "the oldest went first";

  for (int i = 0; i < 5; ++i) {
    ++clock;
    db.exec("UPDATE settings SET version = version + 1");
    b.write("data.dat", ".1,\"\\LOG29\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n");
    ASSERT_TRUE(b.reconcile().ok());
  }
  EXPECT_EQ(b.conflicts(), kept) << "the same save refused again is already kept";
  EXPECT_NE(b.report.str().find((b.drive.path() / "windows").string()), std::string::npos)
      << "the journal names the file by its place on the station: " << b.report.str();
}

// Settings that got past the server's own test (an owner who turned it off) are still not
// installed, and the station's lines go on.
TEST(SyncSettings, TheLabsGarbageIsNotInstalledAndHoldsNoLinesBack) {
  TestDatabase db;
  Station a(db, "a");
  a.write("data.dat", kOpen);
  ASSERT_TRUE(a.reconcile().ok());
  db.exec(
      "ALTER TABLE settings DISABLE TRIGGER settings_checked; "
      "UPDATE settings SET version = version + 1, bytes = 'garbage'; "
      "ALTER TABLE settings ENABLE TRIGGER settings_checked");
  std::unique_ptr<lab::Server> server = std::move(a.server);
  for (int round = 1; round <= 3; ++round) {
    a.write("lines.dat", keptLines(1, round));
    std::ostringstream ignored;
    // A whole round, as the running sync makes it: the lines, then the settings.
    ASSERT_TRUE(a.sync.sendPending(*server).ok());
    EXPECT_EQ(a.sync.reconcileSettings(*server).code(), storage::Code::Refused);
  }
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "3");
  EXPECT_EQ(a.read("data.dat"), kOpen) << "the station keeps its own";
}

}  // namespace
