// SPDX-License-Identifier: GPL-3.0-or-later
// The events kept a table a month: a lab of the schema before is moved over row for row, a
// line's number stays used whatever month a later line under it is dated, two clones racing
// leave one line, a station's clock cannot make tables, and old months go whole.
#include <pqxx/pqxx>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "lab/event_row.h"
#include "lab/server.h"
#include "tests/lab/lab_server.h"

namespace {

using labtest::outcome;
using labtest::Roles;
using labtest::TestDatabase;
using namespace std::chrono_literals;

// Every column of every row, in the order the rows arrived.
const std::string kAllRows =
    "SELECT md5(string_agg(concat_ws('|', station, seq, kind, name, event_date, event_time, "
    "minutes, line, encode(line_bytes, 'hex'), received, arrival), E'\\n' ORDER BY arrival)) "
    "FROM events";

// Builds a row by hand instead of through lab::eventRow, so a test can pair a number, a date and a
// text freely. Dates are MM-DD-YYYY as a log writes them, and an empty one makes an undated row.
lab::EventRow row(std::int64_t seq, const std::string& date, const std::string& text) {
  lab::EventRow r;
  r.seq = seq;
  r.kind = "login";
  r.name = "ann";
  r.date = date;
  r.time = "09:00";
  r.line = text;
  return r;
}

// The statement for a batch of one line, for a test that must hold the transaction open itself.
// The values go between the quotes as they are, so none may contain a single quote.
std::string sendSql(const lab::StationId& id, std::int64_t seq, const std::string& date,
                    const std::string& line) {
  return "SELECT station_send('" + id.name + "', '" + id.key + "', ARRAY[" + std::to_string(seq) +
         "]::bigint[], ARRAY['login'], ARRAY['ann'], ARRAY['" + date +
         "'], ARRAY['09:00'], ARRAY[NULL]::bigint[], ARRAY['" + line + "'], ARRAY[NULL]::bytea[])";
}

TEST(LabMonths, ALabOfTheSchemaBeforeKeepsEveryRowAndWhoMayReadThem) {
  Roles roles;
  // The database stops at schema 2, so the rows below go into the table as it was and the upgrade
  // has something to move.
  TestDatabase db(TestDatabase::UpTo{2});
  // The right to read is given before the upgrade. The reader further down connects with it, so
  // the upgrade has to carry grants over as well as rows.
  db.exec("CREATE ROLE " + roles.report() + " LOGIN");
  db.exec("GRANT SELECT ON events TO " + roles.report());
  // Rows of many months and years, undated ones, a station's clock far out, bytes that are
  // not text, and gaps in the arrival numbers.
  db.exec(
      "INSERT INTO events (station, seq, kind, name, event_date, event_time, minutes, line, "
      "line_bytes, received) "
      "SELECT 's' || (n % 7), n, CASE WHEN n % 5 = 0 THEN NULL ELSE 'login' END, 'u' || n, "
      "CASE WHEN n % 11 = 0 THEN NULL WHEN n % 13 = 0 THEN '02-30-3000' "
      "ELSE to_char(date '1996-01-15' + n / 3, 'MM-DD-YYYY') END, '08:00', n, 'line ' || n, "
      "CASE WHEN n % 17 = 0 THEN '\\xff00'::bytea END, now() - n * interval '1 hour' "
      "FROM generate_series(1, 3000) n");
  // Takes out 30 rows, numbers 97 to 2910, which leaves 2970 with holes in their arrival numbers.
  // A move that numbered the rows afresh would change the digest taken next.
  db.exec("DELETE FROM events WHERE seq % 97 = 0");
  const std::string before = db.scalar(kAllRows);
  const std::string count = db.scalar("SELECT count(*) FROM events");

  std::unique_ptr<lab::Server> owner;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), owner).ok());
  std::ostringstream told;
  ASSERT_TRUE(owner->upgradeSchema(told).ok()) << told.str();

  EXPECT_EQ(db.scalar(kAllRows), before);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), count);
  // Rows for which events_month gives NULL, such as the undated ones, belong to no month and must
  // be the whole content of events_other.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events_other"),
            db.scalar("SELECT count(*) FROM events WHERE events_month(event_date) IS NULL"));
  // count(DISTINCT) passes over NULL, so it counts the real months alone, and the 1 added is for
  // events_other.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM pg_inherits WHERE inhparent = 'events'::regclass"),
            db.scalar("SELECT count(DISTINCT events_month(event_date)) + 1 FROM events"));
  // The prefix events_ is seven characters, so the text from the eighth on is the month:
  // events_1996_01 gives 1996_01, which is read back as the first of January 1996.
  EXPECT_EQ(db.scalar("SELECT bool_and(events_month(event_date) = date_trunc('month', "
                      "to_date(substr(tableoid::regclass::text, 8), 'YYYY_MM'))) FROM events "
                      "WHERE tableoid <> 'events_other'::regclass"),
            "t")
      << "each row in its month's table";

  pqxx::connection reader(db.conninfo() + " user=" + roles.report());
  EXPECT_EQ(pqxx::nontransaction(reader).exec1("SELECT count(*) FROM events")[0].as<std::string>(),
            count);

  // The numbers go on after the highest kept, and the numbers a station used stay used.
  const lab::StationId s1 = db.station("s1");
  std::int64_t differing = 0;
  // Number 8 belongs to s1 because 8 % 7 is 1, and its row was dated 01-17-1996. The new date
  // falls in another month, so the number has to be found used across tables.
  const std::vector<lab::EventRow> reused = {row(8, "01-02-1997", "not line 8")};
  ASSERT_TRUE(owner->sendEvents(s1, reused, differing).ok());
  EXPECT_EQ(differing, 1);
  const std::vector<lab::EventRow> fresh = {row(5000, "12-01-2026", "new")};
  ASSERT_TRUE(owner->sendEvents(s1, fresh, differing).ok());
  // The inner query leaves out the new row by its number. The test asks for a higher arrival and
  // not for the very next one, since a refused batch may use up numbers.
  EXPECT_EQ(db.scalar("SELECT arrival > (SELECT max(arrival) FROM events WHERE seq < 5000) "
                      "FROM events WHERE seq = 5000"),
            "t");
}

// A unique index on a partitioned table in PostgreSQL must include the partition key, so an index
// alone cannot keep a station's number unique across months. These cases cover what must hold
// beyond it.
TEST(LabMonths, ALineUnderANumberUsedBeforeIsRefusedWhateverItsMonth) {
  TestDatabase db;
  // Both months get their table first, so a line redated from March to April would really land in
  // a different one.
  db.exec("SELECT events_add_month('2025-03-01'), events_add_month('2025-04-01')");
  std::unique_ptr<lab::Server> server;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), server).ok());
  const lab::StationId id = db.station("north");
  const std::vector<lab::EventRow> first = {row(1, "03-30-2025", "one"),
                                            row(2, "03-31-2025", "two")};
  std::int64_t differing = 0;
  ASSERT_TRUE(server->sendEvents(id, first, differing).ok());

  struct Case {
    const char* name;
    std::vector<lab::EventRow> batch;
    std::int64_t differing;
  };
  const Case cases[] = {
      {"the same lines again", first, 0},
      {"other text in the same month", {row(2, "03-31-2025", "forged")}, 1},
      {"other text dated another month", {row(2, "04-01-2025", "forged")}, 1},
      {"undated", {row(1, "", "forged")}, 1},
      {"a new line with a changed one",
       {row(3, "04-02-2025", "three"), row(1, "04-02-2025", "x")},
       1},
  };
  // The cases share one database and need no order, because each must leave the two first lines
  // exactly as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused batch is still an ok status; the refusal shows only in the count of differing
    // lines.
    ASSERT_TRUE(server->sendEvents(id, c.batch, differing).ok());
    EXPECT_EQ(differing, c.differing);
    EXPECT_EQ(db.scalar("SELECT string_agg(seq || ':' || line, ',' ORDER BY seq) FROM events"),
              "1:one,2:two");
  }
}

// The first clone's batch is held open; the second, under the same numbers in another month,
// waits for it and then finds them used.
TEST(LabMonths, TwoClonesRacingLeaveOneLine) {
  TestDatabase db;
  const lab::StationId id = db.station("twin");
  pqxx::connection first(db.conninfo()), second(db.conninfo());
  pqxx::work held(first);
  held.exec(sendSql(id, 1, "12-01-2026", "from the first"));
  // Without launch::async the call might be deferred, and wait_for would then answer deferred
  // instead of timing out.
  auto racing = std::async(std::launch::async, [&] {
    pqxx::work tx(second);
    try {
      tx.exec(sendSql(id, 1, "11-30-2026", "from the second"));
      tx.commit();
      return std::string("taken");
    } catch (const pqxx::sql_error& error) {
      return error.sqlstate();
    }
  });
  // This must not be an ASSERT. Leaving the test here would destroy racing first, whose destructor
  // waits for the thread, while held still kept the second batch waiting.
  EXPECT_EQ(racing.wait_for(500ms), std::future_status::timeout) << "the second waits";
  // The commit has to come before racing.get(), which would otherwise wait for a batch that waits
  // for this one.
  held.commit();
  EXPECT_EQ(racing.get(), "TS001");
  EXPECT_EQ(db.scalar("SELECT string_agg(line, ',') FROM events"), "from the first");
}

TEST(LabMonths, AStationsClockMakesNoTablesFarFromToday) {
  TestDatabase db;
  std::unique_ptr<lab::Server> server;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), server).ok());
  const lab::StationId id = db.station("odd-clock");
  std::vector<lab::EventRow> rows;
  // Six rows a year from 1980 to 2079, January to June in even years and July to December in odd
  // ones: 600 different months. For n = 6 the date is 07-15-1981.
  for (int n = 0; n < 600; ++n) {
    const int year = 1980 + n / 6;
    rows.push_back(row(
        n + 1, (n % 12 < 9 ? "0" : "") + std::to_string(n % 12 + 1) + "-15-" + std::to_string(year),
        "line " + std::to_string(n)));
  }
  // The loop covers only half of each year, so this row makes sure that the current month is in
  // the batch.
  rows.push_back(row(601, db.scalar("SELECT to_char(now(), 'MM-DD-YYYY')"), "today"));
  std::int64_t differing = 0;
  ASSERT_TRUE(server->sendEvents(id, rows, differing).ok());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events"), "601");
  // The tables that exist are compared with the months of the stored rows that events_month_near
  // accepts. The other rows are kept all the same, as the count of 601 shows.
  EXPECT_EQ(
      db.scalar("SELECT string_agg(c.relname, ',' ORDER BY c.relname) FROM pg_inherits i "
                "JOIN pg_class c ON c.oid = i.inhrelid WHERE i.inhparent = 'events'::regclass "
                "AND c.relname <> 'events_other'"),
      db.scalar("SELECT string_agg(DISTINCT 'events_' || to_char(events_month(event_date), "
                "'YYYY_MM'), ',') FROM events WHERE events_month_near(events_month(event_date))"))
      << "tables only for the months near today";

  // The owner may make any month's table; its rows move into it.
  const std::string before = db.scalar(kAllRows);
  // The loop gave March 1990 one row, n = 62. It was stored before this table existed, so finding
  // it there means that it was moved.
  db.exec("SELECT events_add_month('1990-03-01')");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM events_1990_03"), "1");
  EXPECT_EQ(db.scalar(kAllRows), before);
}

TEST(LabMonths, OldMonthsGoWholeAndOnlyTheOwnerMayLetThemGo) {
  Roles roles;
  TestDatabase db;
  db.exec(roles.named(labtest::fileText(LAB_ROLES_SQL)));
  for (const char* month : {"2024-11-01", "2024-12-01", "2025-01-01"})
    db.exec(std::string("SELECT events_add_month('") + month + "')");
  std::unique_ptr<lab::Server> server;
  ASSERT_TRUE(lab::Server::connect(db.conninfo(), server).ok());
  const lab::StationId id = db.station("west");
  // The last two rows have no table of their own: one has no date, the other a month far from the
  // three made above.
  const std::vector<lab::EventRow> rows = {row(1, "11-05-2024", "a"), row(2, "12-05-2024", "b"),
                                           row(3, "01-05-2025", "c"), row(4, "", "undated"),
                                           row(5, "06-06-1999", "far")};
  std::int64_t differing = 0;
  ASSERT_TRUE(server->sendEvents(id, rows, differing).ok());

  for (const std::string& role : {roles.station(), roles.report()}) {
    EXPECT_EQ(outcome(db, role, "SELECT events_forget_before('2025-01-01')"), "denied") << role;
    EXPECT_EQ(outcome(db, role, "SELECT events_add_month('2030-01-01')"), "denied") << role;
  }
  // The limit is exclusive, so January 2025 stays. The 2 stands beside three lines gone: the one
  // of June 1999 leaves too, though no table was made for its month, while the undated line stays.
  EXPECT_EQ(db.scalar("SELECT events_forget_before('2025-01-01')"), "2");
  EXPECT_EQ(db.scalar("SELECT string_agg(line, ',' ORDER BY seq) FROM events"), "c,undated");
  // The month's table itself must be gone, not merely emptied.
  EXPECT_EQ(db.scalar("SELECT to_regclass('events_2024_12') IS NULL"), "t");
}

}  // namespace
