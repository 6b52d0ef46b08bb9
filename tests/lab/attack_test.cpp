// SPDX-License-Identifier: GPL-3.0-or-later
// The station's credential in an attacker's hands. Each attack is first made against a lab of
// the first schema with its roles, where it works, and then against the same lab migrated,
// with today's roles, where it fails; the rows of the first lab are all still there.
#include <chrono>
#include <thread>

#include "lab/schema.h"
#include "lab/server.h"
#include "storage/settings_file.h"
#include "tests/lab/lab_server.h"

namespace {

using labtest::outcome;
using labtest::Roles;
using labtest::TestDatabase;

// The roles as the first schema's documents gave them.
const std::string kFirstRoles = R"(
CREATE ROLE turnstile_station LOGIN;
GRANT SELECT ON schema_version TO turnstile_station;
GRANT INSERT (station, seq, kind, name, event_date, event_time, minutes, line, line_bytes)
    ON events TO turnstile_station;
GRANT EXECUTE ON FUNCTION events_differing(text, bigint[], text[]) TO turnstile_station;
GRANT SELECT, UPDATE (version, bytes, station, saved) ON settings TO turnstile_station;
CREATE ROLE turnstile_report LOGIN;
GRANT SELECT ON schema_version, events, settings TO turnstile_report;
)";

const std::string kSettings = "0,\"\\LOG.TXT\",10,\"\"\r\n\"08:00@22:00\",\"\"\r\n";

// A settings file with a valid head and one field of `size` bytes.
std::string bigSettingsSql(int size) {
  return "convert_to('0,\"' || repeat('x', " + std::to_string(size) +
         ") || '\",10,\"\"' || E'\\r\\n' || '\"08:00@22:00\",\"\"', 'UTF8')";
}

std::string sendAs(const lab::StationId& as, const std::string& station, const std::string& line) {
  return "SELECT station_send('" + station + "', '" + as.key +
         "', ARRAY[99]::bigint[], ARRAY[NULL]::text[], ARRAY[NULL]::text[], ARRAY[NULL]::text[], "
         "ARRAY[NULL]::text[], ARRAY[NULL]::bigint[], ARRAY['" +
         line + "']::text[], ARRAY[NULL]::bytea[])";
}

TEST(LabAttacks, WhatTheFirstSchemaLetAStationDoItCanDoNoMore) {
  Roles roles;
  TestDatabase db(TestDatabase::UpTo{1});
  db.exec(roles.named(kFirstRoles));
  db.exec(
      "INSERT INTO events (station, seq, line) SELECT 'victim', n, 'Name: ann ' || n "
      "FROM generate_series(1, 4) n");
  db.exec("UPDATE settings SET version = 1, bytes = convert_to('" + kSettings + "', 'UTF8')");
  const std::string station = roles.station();

  struct Attack {
    const char* name;
    std::string before;  // as the first schema's station role
    std::string after;   // the same harm tried against today's
  };
  // Filled in once today's schema gives the attacker a key of a station of its own.
  lab::StationId own;
  auto attacks = [&] {
    return std::vector<Attack>{
        {"a row under another station's name",
         "INSERT INTO events (station, seq, line) VALUES ('victim', 99, 'forged')",
         "INSERT INTO events (station, seq, line) VALUES ('victim', 99, 'forged')"},
        {"the same through the function, with its own key", "SELECT 1",
         sendAs(own, "victim", "forged")},
        {"another station's lines counted through the comparison",
         "SELECT events_differing('victim', ARRAY[1,2,3,4,5]::bigint[], "
         "ARRAY['a','b','c','d','e'])",
         "SELECT events_differing('victim', ARRAY[1,2,3,4,5]::bigint[], "
         "ARRAY['a','b','c','d','e'])"},
        {"the version at the largest bigint", "UPDATE settings SET version = 9223372036854775807",
         "UPDATE settings SET version = 9223372036854775807"},
        {"the version back to 0", "UPDATE settings SET version = 0",
         "UPDATE settings SET version = 0"},
        {"garbage as the settings", "UPDATE settings SET bytes = 'garbage'",
         "SELECT settings_push('" + own.name + "', '" + own.key +
             "', (SELECT version FROM settings), 'garbage')"},
        {"20 MiB of settings", "UPDATE settings SET bytes = " + bigSettingsSql(20 << 20),
         "SELECT settings_push('" + own.name + "', '" + own.key +
             "', (SELECT version FROM settings), " + bigSettingsSql(20 << 20) + ")"},
        {"the settings row locked", "SELECT 1 FROM settings FOR UPDATE",
         "SELECT 1 FROM settings FOR UPDATE"},
    };
  };
  for (const Attack& attack : attacks())
    EXPECT_EQ(outcome(db, station, attack.before), "ok") << "before: " << attack.name;
  EXPECT_EQ(outcome(db, roles.report(), "SELECT bytes FROM settings"), "ok");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events WHERE station = 'victim'"), "5");
  // What the comparison told: that lines 2 to 4 exist, and that line 1 was guessed right.
  {
    pqxx::connection c(db.conninfo() + " user=" + station);
    EXPECT_EQ(pqxx::nontransaction(c)
                  .exec1("SELECT events_differing('victim', ARRAY[1,2,3,4,5]::bigint[], "
                         "ARRAY['Name: ann 1','b','c','d','e'])")[0]
                  .as<int>(),
              3);
  }

  // The lab migrated, today's grants given, and the attacker's own station added.
  db.exec(
      "DELETE FROM events WHERE seq = 99; UPDATE settings SET version = 1, bytes = "
      "convert_to('" +
      kSettings + "', 'UTF8')");
  std::unique_ptr<lab::Server> owner;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), owner).ok());
  std::ostringstream applied;
  ASSERT_TRUE(owner->upgradeSchema(applied).ok());
  EXPECT_NE(applied.str().find("0002"), std::string::npos);
  std::string grants;
  for (std::istringstream lines(labtest::fileText(LAB_ROLES_SQL)); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    if (!line.starts_with("CREATE ROLE")) grants += line + "\n";
  }
  db.exec(roles.named(grants));
  own = db.station("attacker");

  for (const Attack& attack : attacks())
    EXPECT_NE(outcome(db, station, attack.after), "ok") << "after: " << attack.name;
  EXPECT_EQ(outcome(db, roles.report(), "SELECT bytes FROM settings"), "denied");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events WHERE station = 'victim'"), "4")
      << "every row of the first lab is still there, and nothing was added";
  EXPECT_EQ(db.scalar("SELECT version FROM settings"), "1");

  // Not even the owner, by hand, can give the stations what they cannot start from.
  EXPECT_NE(outcome(db, "turnstile", "UPDATE settings SET version = 9223372036854775807"), "ok");
  EXPECT_NE(outcome(db, "turnstile", "UPDATE settings SET version = 0"), "ok");
  EXPECT_NE(outcome(db, "turnstile", "UPDATE settings SET version = 2, bytes = 'garbage'"), "ok");
  EXPECT_EQ(outcome(db, "turnstile",
                    "UPDATE settings SET version = 2, bytes = " + bigSettingsSql(1 << 20)),
            "ok")
      << "a big file under the ceiling is a file";
}

// The server's test of a settings file and the station's own reading agree: what the server
// takes, a station can start from, and the other way round.
TEST(LabAttacks, TheServerTakesTheSettingsAStationCanStartFrom) {
  TestDatabase db;
  pqxx::connection c(db.conninfo());
  pqxx::nontransaction tx(c);
  auto serverTakes = [&](const std::string& bytes) {
    return tx.exec_params1("SELECT settings_valid($1)", pqxx::binarystring(bytes))[0].as<bool>();
  };
  const std::string user = "\"ann\",\"$6$x$y\",\"08:00@17:00\"\r\n";
  const std::vector<std::string> files = {
      kSettings,
      "1,\"\\LOG\",10,\"ann\"\r\n1\r\n" + user,
      "1,\"\\LOG\",10,\"ann\"\r\n2\r\n" + user + user,
      "1.9,\"\\LOG\",10,\"ann\"\r\n1.5\r\n" + user,
      "1,\"\\LOG\",10,\"ann\"\r\n0\r\n",
      "1,\"\\LOG\",10,\"ann\"\r\n-3\r\n",
      "1,\"\\LOG\",10,\"ann\"\r\n100\r\n" +
          [&] {
            std::string all;
            for (int i = 0; i < 100; ++i) all += user;
            return all;
          }(),
      "1,\"\\LOG\",10,\"ann\"\r\n101\r\n" + user,
      "1,\"\\LOG\",10,\"ann\"\r\n2\r\n" + user,  // a user short
      "1,\"\\LOG\",10,\"ann\"\r\nx\r\n" + user,
      " +1.0e0 ,\"\\LOG\", 10 ,\"ann\"\r\n 1 \r\n" + user,
      "\"1\",\"\\LOG\"junk,\"10\",\"ann\"\r\n1\r\n" + user,
      "1,\"\\LOG,10,\"ann\"\r\n1\r\n" + user,
      "1\r,\"\\LOG\"\n10\r\n\"ann\",1," + user,
      "0,\"\\LOG\",10,\"\"\r\n\"08:00@22:00\"",
      "0,\"\\LOG\",10,\"\"\r\n\"08:00@22:00\",",
      "0,\"\\LOG\",10,\"\"\r\n\"08:00@22:00\",\"",
      "2,\"\\LOG\",10,\"\"\r\n\"08:00@22:00\",\"\"",
      "1e5,\"\\LOG\",10,\"\"\r\n\"\",\"\"",
      ".,\"\\LOG\",10,\"\"\r\n\"\",\"\"",
      "5.,\"\\LOG\",.5,\"\"\r\n\"\",\"\"",
      "0,\"\\LOG\",10,\"\"\r\n\"\xE9\",\"\0\"",
      "garbage",
      "",
      "0,,,",
      std::string("0,\"\\LOG\",10,\"\"\r\n\"\",\"\"\0\0\0", 24),
  };
  for (const std::string& file : files) {
    EXPECT_EQ(serverTakes(file), storage::decodeForMain(file).has_value()) << "[" << file << "]";
  }
  // Every cut of a file, and every byte of a few changed into what the format is made of.
  const std::string base = "1,\"\\LOG\",10,\"ann\"\r\n2\r\n" + user + user;
  for (size_t cut = 0; cut <= base.size(); ++cut) {
    const std::string file = base.substr(0, cut);
    EXPECT_EQ(serverTakes(file), storage::decodeForMain(file).has_value()) << "[" << file << "]";
  }
  for (size_t at = 0; at < base.size(); ++at) {
    for (char c : {'"', ',', '\r', '\n', '1', 'x', ' '}) {
      std::string file = base;
      file[at] = c;
      EXPECT_EQ(serverTakes(file), storage::decodeForMain(file).has_value()) << "[" << file << "]";
    }
  }
}

// The one lock a station can still take, inside settings_push, holds back nobody's lines and
// nobody's reading of the settings, and another station's save waits a few seconds at most.
TEST(LabAttacks, AHeldSettingsRowHoldsNoLinesBack) {
  TestDatabase db;
  const lab::StationId attacker = db.station("attacker"), other = db.station("other");
  pqxx::connection holder(db.conninfo());
  pqxx::work held(holder);
  held.exec("SELECT settings_push('attacker', '" + attacker.key + "', 0, convert_to('" + kSettings +
            "', 'UTF8'))");

  std::unique_ptr<lab::Server> server;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), server).ok());
  std::int64_t differing = 0;
  std::vector<lab::EventRow> rows = {lab::eventRow({1, "Name: ann"})};
  EXPECT_TRUE(server->sendEvents(other, rows, differing).ok());
  lab::Server::SettingsRow row;
  EXPECT_TRUE(server->fetchSettings(row).ok());
  EXPECT_EQ(row.version, 0) << "the held save is not committed";
  bool accepted = false;
  const storage::Status pushed = server->pushSettings(other, 0, kSettings, accepted, row);
  EXPECT_EQ(pushed.code(), storage::Code::Busy) << pushed.reason();
  held.abort();
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events WHERE station = 'other'"), "1");
}

}  // namespace
