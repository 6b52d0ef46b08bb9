// SPDX-License-Identifier: GPL-3.0-or-later
// The server side against a real PostgreSQL: the schema, events once each, settings versions,
// notices, and the roles of least privilege.
#include <poll.h>

#include <fstream>
#include <iterator>

#include "lab/schema.h"
#include "lab/server.h"
#include "tests/lab/lab_server.h"

namespace {

using labtest::TestDatabase;

// EXPECT is used because an ASSERT cannot return from a function with a result. If the connection
// fails, the test is marked failed with the reason and the caller gets an empty pointer.
std::unique_ptr<lab::Server> connect(const std::string& conninfo) {
  std::unique_ptr<lab::Server> server;
  storage::Status status = lab::Server::connect(conninfo, server);
  EXPECT_TRUE(status.ok()) << status.reason();
  return server;
}

// Both ends are included, and the text depends only on the number, so overlapping ranges with the
// same word give identical lines. A range whose end is below its start gives no rows.
std::vector<lab::EventRow> rows(std::int64_t from, std::int64_t to, const std::string& text) {
  std::vector<lab::EventRow> result;
  for (std::int64_t seq = from; seq <= to; ++seq)
    result.push_back(lab::eventRow({seq, text + " " + std::to_string(seq)}));
  return result;
}

TEST(LabServer, TheSchemaIsAppliedOnceAndRecorded) {
  TestDatabase db;
  auto server = connect(db.conninfo());
  // The start value is no valid version, so a call that answered ok without setting it would be
  // noticed.
  int version = -1;
  ASSERT_TRUE(server->schemaVersion(version).ok());
  EXPECT_EQ(version, lab::latestSchemaVersion());
  std::ostringstream report;
  ASSERT_TRUE(server->upgradeSchema(report).ok());
  EXPECT_EQ(report.str(), "") << "a second run applies nothing";
  EXPECT_EQ(db.scalar("SELECT count(*) FROM schema_version"),
            std::to_string(lab::migrations().size()));
  // The settings row exists from the start at version 0, which is the version a station's first
  // push has to name.
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "0");

  // The search path hides the tables of the public schema from this connection. A place where no
  // migration has run must answer version 0 and not an error.
  db.exec("CREATE SCHEMA empty");
  auto bare = connect(db.conninfo() + " options='-c search_path=empty'");
  ASSERT_TRUE(bare->schemaVersion(version).ok());
  EXPECT_EQ(version, 0);
}

TEST(LabServer, AMigrationThatFailsLeavesNothingBehind) {
  TestDatabase db;
  // The table settings is put in the way beforehand, so the first migration runs into it and
  // fails.
  db.exec("CREATE SCHEMA half; CREATE TABLE half.settings (x int)");
  auto server = connect(db.conninfo() + " options='-c search_path=half'");
  std::ostringstream report;
  storage::Status status = server->upgradeSchema(report);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.reason().find("0001"), std::string::npos) << status.reason();
  EXPECT_EQ(status.reason().find('\n'), std::string::npos);
  // The table schema_version is there but empty: it outlives the failed migration, whose own work,
  // the events table included, is undone.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM half.schema_version"), "0");
  EXPECT_EQ(db.scalar("SELECT to_regclass('half.events') IS NULL"), "t");
}

// Settings files a station can start from, each a little different.
std::string settingsFile(const std::string& log) {
  // The log's name is the only part that varies, so the bytes read back tell whose push was kept.
  // For X the first line is 0,"\X",10,"" and both lines end in CR LF.
  return "0,\"\\" + log + "\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n";
}

TEST(LabServer, EventsArriveOnceEach) {
  TestDatabase db;
  auto server = connect(db.conninfo());
  const lab::StationId s1 = db.station("s1"), s2 = db.station("s2");
  std::int64_t differing = -1;
  ASSERT_TRUE(server->sendEvents(s1, rows(1, 5, "line"), differing).ok());
  EXPECT_EQ(differing, 0);
  ASSERT_TRUE(server->sendEvents(s1, rows(3, 7, "line"), differing).ok());
  EXPECT_EQ(differing, 0) << "a resend is no difference";
  ASSERT_TRUE(server->sendEvents(s2, rows(1, 2, "other"), differing).ok());
  EXPECT_EQ(differing, 0) << "another station's numbers are its own";
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events WHERE station = 's1'"), "7");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "9");
  // Ordering by arrival shows that the repeated lines kept their first place and the new ones came
  // after them.
  EXPECT_EQ(db.scalar("SELECT string_agg(seq::text, ',' ORDER BY arrival) FROM events "
                      "WHERE station = 's1'"),
            "1,2,3,4,5,6,7");

  // Numbers 2 to 7 are stored with other text, which makes six, while 8 and 9 are new. One
  // differing line is enough to refuse the whole batch.
  ASSERT_TRUE(server->sendEvents(s1, rows(2, 9, "not the same"), differing).ok());
  EXPECT_EQ(differing, 6) << "lines 2 to 7 are known, with other text";
  EXPECT_EQ(db.scalar("SELECT line FROM events WHERE station = 's1' AND seq = 2"), "line 2");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events WHERE station = 's1'"), "7")
      << "the batch's new lines 8 and 9 are not committed either";
}

TEST(LabServer, ALineKeepsItsExactBytes) {
  TestDatabase db;
  auto server = connect(db.conninfo());
  // The byte E9 is an e with an acute accent in Latin-1 but is not valid UTF-8 here, so the text
  // column cannot hold the line as it came.
  const std::string latin1 = "Name: Jos\xE9   Logged In: 08:00 03-14-1996";
  const std::string quotes = "Name: o'brien \\ Logged In: 08:00 03-14-1996";
  std::vector<lab::EventRow> sent = {lab::eventRow({1, latin1}), lab::eventRow({2, quotes})};
  std::int64_t differing = 0;
  // The quote in the station's name, like the quote and backslash in the second line, must go
  // through as data and not as part of a statement.
  const lab::StationId quoted = db.station("s'1");
  ASSERT_TRUE(server->sendEvents(quoted, sent, differing).ok());
  // The readable column holds the line converted to UTF-8, where E9 has become the two bytes C3
  // A9.
  EXPECT_EQ(db.scalar("SELECT line FROM events WHERE seq = 1"),
            "Name: Jos\xC3\xA9   Logged In: 08:00 03-14-1996");
  // The original bytes are kept beside it. The escape format writes a high byte in octal, and E9
  // is 351.
  EXPECT_EQ(db.scalar("SELECT encode(line_bytes, 'escape') FROM events WHERE seq = 1"),
            "Name: Jos\\351   Logged In: 08:00 03-14-1996");
  EXPECT_EQ(db.scalar("SELECT line FROM events WHERE seq = 2"), quotes);
  // A line that is already valid text needs no second copy, so its bytes stay NULL.
  EXPECT_EQ(db.scalar("SELECT line_bytes IS NULL FROM events WHERE seq = 2"), "t");
  EXPECT_EQ(db.scalar("SELECT DISTINCT station FROM events"), "s'1");
  // Sending both again must count no difference, so the comparison has to work for a converted
  // line as well as for a plain one.
  ASSERT_TRUE(server->sendEvents(quoted, sent, differing).ok());
  EXPECT_EQ(differing, 0);
}

TEST(LabServer, SettingsMoveOnOnlyFromTheVersionTheyHold) {
  TestDatabase db;
  auto server = connect(db.conninfo());
  lab::Server::SettingsRow row;
  ASSERT_TRUE(server->fetchSettings(row).ok());
  EXPECT_EQ(row.version, 0);
  EXPECT_EQ(row.bytes, "");

  // The array's size is needed because a string made from the pointer alone would end at the NUL
  // inside. The 1 taken off is the terminator that the compiler adds.
  static const char kFirst[] = "0,\"\\LOG\",10,\"\xE9\"\r\n\"08:00@22:00\",\"\0\"\r\n";
  const std::string first(kFirst, sizeof kFirst - 1);  // a NUL and a byte that is not UTF-8
  const lab::StationId s1 = db.station("s1"), s2 = db.station("s2");
  bool accepted = false;
  ASSERT_TRUE(server->pushSettings(s1, 0, first, accepted, row).ok());
  EXPECT_TRUE(accepted);
  EXPECT_EQ(row.version, 1);
  // s2 still names version 0 while the server holds 1, so its push is refused. The status is ok
  // all the same, and the row brings back the version and bytes that won, from which s2 can go on.
  ASSERT_TRUE(server->pushSettings(s2, 0, settingsFile("LATE"), accepted, row).ok());
  EXPECT_FALSE(accepted);
  EXPECT_EQ(row.version, 1);
  EXPECT_EQ(row.bytes, first);
  // Now that s2 names the version held, its push is taken and the version moves from 1 to 2.
  ASSERT_TRUE(server->pushSettings(s2, 1, settingsFile("SECOND"), accepted, row).ok());
  EXPECT_TRUE(accepted);
  EXPECT_EQ(row.version, 2);
  ASSERT_TRUE(server->fetchSettings(row).ok());
  EXPECT_EQ(row.bytes, settingsFile("SECOND"));
  std::int64_t version = 0;
  ASSERT_TRUE(server->fetchSettingsVersion(version).ok());
  EXPECT_EQ(version, 2);
  EXPECT_EQ(db.scalar("SELECT station FROM settings"), "s2");

  // A missing row is an error, unlike version 0 with empty bytes, which is a lab where nobody has
  // saved yet.
  db.exec("DELETE FROM settings");
  storage::Status status = server->fetchSettings(row);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.reason().find("--init-schema"), std::string::npos);
}

TEST(LabServer, AListenerHearsOfANewVersion) {
  TestDatabase db;
  auto listener = connect(db.conninfo());
  // PostgreSQL sends a notice only to sessions already listening when it is committed, so this has
  // to come before the push.
  ASSERT_TRUE(listener->listenForSettings().ok());
  auto saver = connect(db.conninfo());
  const lab::StationId s1 = db.station("s1");
  bool accepted = false;
  lab::Server::SettingsRow row;
  ASSERT_TRUE(saver->pushSettings(s1, 0, settingsFile("X"), accepted, row).ok());

  pollfd fd{listener->socket(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 10'000), 1);
  bool heard = false;
  ASSERT_TRUE(listener->takeNotices(heard).ok());
  EXPECT_TRUE(heard);
  // Each call sets heard anew, so without a further notice it goes back to false.
  ASSERT_TRUE(listener->takeNotices(heard).ok());
  EXPECT_FALSE(heard) << "one notice is heard once";

  // A notice that comes in while the listener waits for a query's answer is read with the
  // answer: the socket is quiet afterwards, yet the notice must not be lost.
  ASSERT_TRUE(saver->pushSettings(s1, 1, settingsFile("Y"), accepted, row).ok());
  // Waiting until the socket is readable makes sure that the notice has arrived before the query,
  // so that fetchSettings reads it along with its answer.
  ASSERT_EQ(::poll(&fd, 1, 10'000), 1);
  ASSERT_TRUE(listener->fetchSettings(row).ok());
  // A wait of zero only looks. Nothing is left on the socket, so a caller that relied on poll
  // alone would sleep on; after a query it has to ask takeNotices as well.
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
  ASSERT_TRUE(listener->takeNotices(heard).ok());
  EXPECT_TRUE(heard);

  // An administrator's change by hand is announced as well.
  db.exec("UPDATE settings SET version = version + 1");
  ASSERT_EQ(::poll(&fd, 1, 10'000), 1);
  ASSERT_TRUE(listener->takeNotices(heard).ok());
  EXPECT_TRUE(heard);
}

TEST(LabServer, NoServerIsOneLineOfReason) {
  std::unique_ptr<lab::Server> server;
  storage::Status status =
      lab::Server::connect("host=/nonexistent/folder user=turnstile dbname=x", server);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(server, nullptr);
  EXPECT_NE(status.reason().find("cannot reach the server"), std::string::npos);
  EXPECT_EQ(status.reason().find('\n'), std::string::npos) << status.reason();
}

// The roles of docs and README: a station may add its own events and save the settings, with
// its key, and read the one settings row; a report may only read the events.
TEST(LabServer, TheRolesGrantNoMoreThanTheirWork) {
  const std::string sql = labtest::fileText(LAB_ROLES_SQL);
  // An empty text would leave the loop below nothing to compare, and it would pass.
  ASSERT_FALSE(sql.empty());
  // The README gives the same statements.
  std::ifstream readmeFile(README_PATH);
  // The extra parentheses keep this from being read as the declaration of a function.
  const std::string readme((std::istreambuf_iterator<char>(readmeFile)),
                           std::istreambuf_iterator<char>());
  std::istringstream statements(sql);
  // Each statement is looked for on its own, so the README may order and surround them as it
  // likes, but the line itself must match to the letter.
  for (std::string line; std::getline(statements, line);)
    if (!line.empty() && !line.starts_with("-- ")) {
      EXPECT_NE(readme.find(line), std::string::npos) << "README lacks: " << line;
    }

  labtest::Roles roles;
  TestDatabase db;
  db.exec(roles.named(labtest::fileText(LAB_ROLES_SQL)));
  const lab::StationId s1 = db.station("s1");
  // The later user= replaces the one already in the connection string, so from here the calls run
  // with the station's rights and not the owner's.
  auto asStation = connect(db.conninfo() + " user=" + roles.station());
  int version = 0;
  ASSERT_TRUE(asStation->schemaVersion(version).ok());
  std::int64_t differing = 0;
  ASSERT_TRUE(asStation->sendEvents(s1, rows(1, 3, "line"), differing).ok());
  ASSERT_TRUE(asStation->sendEvents(s1, rows(2, 4, "line"), differing).ok());
  EXPECT_EQ(differing, 0);
  ASSERT_TRUE(asStation->sendEvents(s1, rows(4, 4, "else"), differing).ok());
  EXPECT_EQ(differing, 1);
  bool accepted = false;
  lab::Server::SettingsRow row;
  ASSERT_TRUE(asStation->pushSettings(s1, 0, settingsFile("X"), accepted, row).ok());
  EXPECT_TRUE(accepted);
  ASSERT_TRUE(asStation->fetchSettings(row).ok());
  ASSERT_TRUE(asStation->listenForSettings().ok());

  const std::string denied = "denied";
  // Row locks are listed because PostgreSQL asks for more than the right to read before it grants
  // one, and a lock held on the settings row could keep others from saving. Functions are listed
  // because the right to call them is checked before they run, whatever the arguments.
  const struct {
    std::string user, statement;
  } refused[] = {
      {roles.station(), "SELECT * FROM events"},
      {roles.station(), "SELECT count(*) FROM events"},
      {roles.station(), "INSERT INTO events (station, seq, line) VALUES ('s9', 1, 'x')"},
      {roles.station(), "UPDATE events SET line = ''"},
      {roles.station(), "DELETE FROM events"},
      {roles.station(), "UPDATE settings SET version = 9"},
      {roles.station(), "SELECT version FROM settings FOR UPDATE"},
      {roles.station(), "SELECT version FROM settings FOR KEY SHARE"},
      {roles.station(), "DELETE FROM settings"},
      {roles.station(), "INSERT INTO settings (only_row) VALUES (false)"},
      {roles.station(), "SELECT * FROM stations"},
      {roles.station(), "SELECT station_check('s1', 'x')"},
      {roles.station(), "DELETE FROM schema_version"},
      {roles.report(), "INSERT INTO events (station, seq, line) VALUES ('s9', 1, 'x')"},
      {roles.report(), "UPDATE settings SET version = 9"},
      {roles.report(), "SELECT bytes FROM settings"},
      {roles.report(), "SELECT * FROM stations"},
      {roles.report(), "SELECT settings_push('s1', 'x', 1, 'x')"},
      {roles.report(),
       "SELECT station_send('s1', 'x', ARRAY[1], ARRAY['login'], ARRAY['n'], "
       "ARRAY['d'], ARRAY['t'], ARRAY[1::bigint], ARRAY['x'], "
       "ARRAY[NULL::bytea])"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(labtest::outcome(db, r.user, r.statement), denied) << r.user << ": " << r.statement;

  pqxx::connection reader(db.conninfo() + " user=" + roles.report());
  // The four lines that the station sent are all there is: no refused statement added or removed
  // one, and the report's role can count them.
  EXPECT_EQ(pqxx::nontransaction(reader).exec1("SELECT count(*) FROM events")[0].as<int>(), 4);
}

}  // namespace
