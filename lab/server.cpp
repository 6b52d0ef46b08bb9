// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <pqxx/pqxx>

#include "lab/answer_deadline.h"
#include "lab/schema.h"

namespace lab {

using storage::Status;

namespace {

// The library's messages end with a line break and may run over several lines; the
// journal wants one.
std::string oneLine(std::string_view what, const char* message) {
  std::string reason(what);
  reason += ": ";
  for (const char* c = message; *c; ++c) {
    if (*c == '\t' && !reason.empty() && reason.back() == ' ') continue;  // "\n\t" is one space
    reason += (*c == '\n') ? ' ' : *c;
  }
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
}

// A refusal is the server's answer to what was sent, and sending it again changes nothing;
// a lost connection, a cancelled statement or a server going down is worth another try.
// The library keeps the SQLSTATE only for errors it has no class of its own for.
storage::Code codeOf(const pqxx::sql_error& error) {
  const std::string& state = error.sqlstate();
  if (state == "55P03") return storage::Code::Busy;  // lock_timeout
  if (state.starts_with("08") || state.starts_with("57") || state.starts_with("53") ||
      dynamic_cast<const pqxx::insufficient_resources*>(&error))
    return storage::Code::Failed;
  return storage::Code::Refused;
}

// Over TCP, a server that vanishes without a word (a cable pulled, a network split) would
// leave a send waiting for the kernel's retransmissions for a quarter of an hour and a quiet
// connection unnoticed for two. The kernel does the probing, so no wakeup is ours.
void probeVanishedServer(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return;
  const int on = 1, idle = 30, interval = 10, count = 6;
  const unsigned int userTimeout = 90'000;
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

std::string quoted(pqxx::transaction_base& tx, const std::optional<std::string>& value) {
  return value ? tx.quote(*value) : "NULL";
}

}  // namespace

struct Server::Connection {
  Connection(const std::string& conninfo, Patience patience) : db(conninfo), patience(patience) {}

  struct Receiver : pqxx::notification_receiver {
    Receiver(pqxx::connection_base& db, bool& heard)
        : pqxx::notification_receiver(db, std::string(kSettingsChannel)), heard(heard) {}
    void operator()(const std::string&, int) override { heard = true; }
    bool& heard;
  };

  // Every wait of the transaction ends: the server cancels a statement before the deadline
  // would cut the connection, and ends a transaction left open.
  void boundWaits(pqxx::transaction_base& tx) const {
    const int answer = patience.answerWithin * 1000;
    tx.exec("SET LOCAL statement_timeout = " + std::to_string(answer * 3 / 4) +
            "; SET LOCAL lock_timeout = " + std::to_string(patience.lockWithin * 1000) +
            "; SET LOCAL idle_in_transaction_session_timeout = " + std::to_string(answer * 2));
  }
  void rearm() { deadline.arm(db.sock(), std::chrono::seconds(patience.answerWithin)); }

  // `body` in a transaction of its own, committed; or in a round, in the round's, begun now
  // if need be.
  template <typename Body>
  void transact(Body&& body) {
    if (!roundMode) {
      pqxx::work tx(db);
      boundWaits(tx);
      body(tx);
      tx.commit();
      return;
    }
    if (!round) {
      round = std::make_unique<pqxx::work>(db);
      boundWaits(*round);
    }
    body(*round);
  }

  pqxx::connection db;
  bool roundMode = false;
  std::unique_ptr<pqxx::work> round;
  Patience patience;
  AnswerDeadline deadline;
  std::unique_ptr<Receiver> receiver;
  bool heard = false;
};

template <typename Work>
Status Server::exchange(std::string_view what, Work&& work) {
  Connection& c = *connection_;
  Status status;
  c.rearm();
  try {
    work();
  } catch (const pqxx::sql_error& error) {
    status = Status::Error(codeOf(error), oneLine(what, error.what()));
  } catch (const std::exception& error) {
    status = Status::Error(oneLine(what, error.what()));
  }
  if (!status.ok()) c.round.reset();  // the server has undone it
  if (c.deadline.disarm()) {
    return Status::Error("no answer from the server within " +
                         std::to_string(c.patience.answerWithin) + " s (" + std::string(what) +
                         "): the link is frozen or the server's process is stuck");
  }
  return status;
}

Server::Server(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
Server::~Server() = default;

Status Server::connect(const std::string& conninfo, std::unique_ptr<Server>& server,
                       Patience patience) {
  // Defaults that the connection string may still set otherwise (its later words win). Both
  // go in the connection's start, so that no SET is left on a connection a pooler shares.
  std::string full = conninfo;
  const std::string defaults =
      "connect_timeout=" + std::to_string(patience.connectWithin) + " client_encoding=UTF8";
  if (conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://")) {
    ::setenv("PGCONNECT_TIMEOUT", std::to_string(patience.connectWithin).c_str(), 0);
    ::setenv("PGCLIENTENCODING", "UTF8", 0);
  } else {
    full = defaults + " " + conninfo;
  }
  std::unique_ptr<Connection> connection;
  try {
    connection = std::make_unique<Connection>(full, patience);
  } catch (const std::exception& error) {
    return Status::Error(oneLine("cannot reach the server", error.what()));
  }
  probeVanishedServer(connection->db.sock());
  server.reset(new Server(std::move(connection)));
  return Status::Ok();
}

int Server::socket() const {
  return connection_->db.sock();
}

Status Server::schemaVersion(int& version) {
  return exchange("cannot read the schema version", [&] {
    pqxx::nontransaction tx(connection_->db);
    if (tx.exec1("SELECT to_regclass('schema_version') IS NULL")[0].as<bool>()) {
      version = 0;
      return;
    }
    version = tx.exec1("SELECT coalesce(max(version), 0) FROM schema_version")[0].as<int>();
  });
}

Status Server::upgradeSchema(std::ostream& report) {
  Status status = exchange("cannot create the schema_version table", [&] {
    pqxx::work tx(connection_->db);
    if (tx.exec1("SELECT to_regclass('schema_version') IS NULL")[0].as<bool>()) {
      tx.exec(
          "CREATE TABLE schema_version (version integer PRIMARY KEY, name text NOT NULL, "
          "applied timestamptz NOT NULL DEFAULT now())");
    }
    tx.commit();
  });
  if (!status.ok()) return status;
  for (const Migration& migration : migrations()) {
    bool applied = false;
    status = exchange("migration " + std::string(migration.name), [&] {
      pqxx::work tx(connection_->db);
      // One upgrade at a time: a second waits here and then finds the step done.
      tx.exec("LOCK TABLE schema_version IN EXCLUSIVE MODE");
      if (!tx.exec_params("SELECT 1 FROM schema_version WHERE version = $1", migration.version)
               .empty())
        return;
      tx.exec(std::string(migration.sql));
      tx.exec_params("INSERT INTO schema_version (version, name) VALUES ($1, $2)",
                     migration.version, std::string(migration.name));
      tx.commit();
      applied = true;
    });
    if (!status.ok()) return status;
    if (applied) report << "applied " << migration.name << "\n";
  }
  return Status::Ok();
}

namespace {

// An SQL array of the rows' values, each made by `value`.
template <typename Value>
std::string array(std::span<const EventRow> rows, std::string_view type, Value value) {
  std::string sql = "ARRAY[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) sql += ',';
    sql += value(rows[i]);
  }
  sql += "]::";
  sql += type;
  sql += "[]";
  return sql;
}

// The count that station_send puts first in its message when a batch differs.
std::int64_t leadingCount(std::string_view message) {
  const size_t first = message.find_first_of("0123456789");
  std::int64_t count = 0;
  for (size_t i = first; i != std::string_view::npos && i < message.size(); ++i) {
    if (message[i] < '0' || message[i] > '9') break;
    count = count * 10 + (message[i] - '0');
  }
  return count > 0 ? count : 1;
}

}  // namespace

void Server::beginRound() {
  connection_->roundMode = true;
}

Status Server::commitRound() {
  return exchange("cannot commit", [&] {
    if (!connection_->round) return;
    connection_->round->commit();
    connection_->round.reset();
  });
}

Status Server::endRound() {
  const Status status = commitRound();
  connection_->roundMode = false;
  return status;
}

bool Server::inRound() const {
  return connection_->roundMode;
}

Status Server::sendEvents(const StationId& station, std::span<const EventRow> rows,
                          std::int64_t& differing) {
  differing = 0;
  if (rows.empty()) return Status::Ok();
  const auto sqlFor = [&](pqxx::transaction_base& tx) {
    auto text = [&](const std::optional<std::string>& value) { return quoted(tx, value); };
    std::string sql = "SELECT station_send(" + tx.quote(station.name) + "," + tx.quote(station.key);
    sql.reserve(sql.size() + rows.size() * 160);
    sql += ',' + array(rows, "bigint", [](const EventRow& r) { return std::to_string(r.seq); });
    sql += ',' + array(rows, "text", [&](const EventRow& r) { return text(r.kind); });
    sql += ',' + array(rows, "text", [&](const EventRow& r) { return text(r.name); });
    sql += ',' + array(rows, "text", [&](const EventRow& r) { return text(r.date); });
    sql += ',' + array(rows, "text", [&](const EventRow& r) { return text(r.time); });
    sql += ',' + array(rows, "bigint", [](const EventRow& r) {
             return r.minutes ? std::to_string(*r.minutes) : std::string("NULL");
           });
    sql += ',' + array(rows, "text", [&](const EventRow& r) { return tx.quote(r.line); });
    sql += ',' + array(rows, "bytea", [&](const EventRow& r) {
             return r.lineBytes
                        ? tx.quote_raw(reinterpret_cast<const unsigned char*>(r.lineBytes->data()),
                                       r.lineBytes->size())
                        : std::string("NULL");
           });
    sql += ')';
    return sql;
  };
  // A batch that holds a line the server knows otherwise was undone whole on the server:
  // half of a clone's lines, or a forger's, would be worse than none. Outside a round the
  // transaction goes with it; in one, its savepoint.
  const auto refused = [&](const pqxx::sql_error& error) {
    if (error.sqlstate() != "TS001") return false;
    differing = leadingCount(error.what());
    return true;
  };
  return exchange("cannot send events", [&] {
    Connection& c = *connection_;
    if (!c.roundMode) {
      pqxx::work tx(c.db);
      c.boundWaits(tx);
      try {
        tx.exec1(sqlFor(tx));
      } catch (const pqxx::sql_error& error) {
        if (!refused(error)) throw;
        return;
      }
      tx.commit();
      return;
    }
    c.transact([&](pqxx::work& tx) {
      const std::string sql = sqlFor(tx);
      pqxx::subtransaction batch(tx);
      try {
        batch.exec1(sql);
      } catch (const pqxx::sql_error& error) {
        if (!refused(error)) throw;
        return;  // the savepoint goes back with `batch`
      }
      batch.commit();
    });
  });
}

Status Server::forEachEvent(const EventVisitor& row, const Months& months) {
  return exchange("cannot read the events", [&] {
    pqxx::work tx(connection_->db);
    connection_->boundWaits(tx);
    tx.exec("SET TRANSACTION READ ONLY");
    // The bounds are in the text, not parameters, so that the server leaves out the other
    // months' tables when it plans the read.
    std::string where;
    if ((!months.first.empty() || !months.last.empty()) &&
        !tx.exec1("SELECT to_regprocedure('events_month(text)') IS NULL")[0].as<bool>()) {
      std::string range;
      if (!months.first.empty()) range = "events_month(event_date) >= " + tx.quote(months.first);
      if (!months.last.empty()) {
        range += (range.empty() ? "" : " AND ");
        range += "events_month(event_date) <= " + tx.quote(months.last);
      }
      where = " WHERE (" + range + ") OR events_month(event_date) IS NULL";
    }
    // The exact bytes travel as hex, which every libpqxx reads alike. No line is longer than a
    // station writes, older rows included, so a batch is never more than a few MiB.
    tx.exec(
        "DECLARE report_events NO SCROLL CURSOR FOR SELECT station, seq, "
        "CASE WHEN line_bytes IS NULL THEN NULL "
        "ELSE encode(substring(line_bytes FROM 1 FOR 65536), 'hex') END, "
        "substring(line FROM 1 FOR 65536) FROM events" +
        where + " ORDER BY station, seq");
    std::string bytes;
    for (;;) {
      connection_->rearm();  // the deadline is the server's answer's, not the reader's work
      const pqxx::result batch = tx.exec("FETCH 256 FROM report_events");
      if (batch.empty()) break;
      for (const auto& r : batch) {
        std::string_view line = r[3].c_str();
        if (!r[2].is_null()) {
          const std::string_view hex = r[2].c_str();
          bytes.clear();
          for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
            bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
          }
          line = bytes;
        }
        row(r[0].c_str(), r[1].as<std::int64_t>(), line);
      }
    }
    tx.commit();
  });
}

Status Server::listenForSettings() {
  return exchange("cannot listen for settings", [&] {
    connection_->receiver =
        std::make_unique<Connection::Receiver>(connection_->db, connection_->heard);
  });
}

Status Server::takeNotices(bool& settingsChanged) {
  Status status = exchange("lost the server", [&] { connection_->db.get_notifs(); });
  settingsChanged = connection_->heard;
  connection_->heard = false;
  if (status.ok() && !connection_->db.is_open()) return Status::Error("lost the server");
  return status;
}

namespace {

Server::SettingsRow settingsRow(const pqxx::row& row) {
  Server::SettingsRow settings;
  settings.version = row[0].as<std::int64_t>();
  settings.bytes = pqxx::binarystring(row[1]).str();
  return settings;
}

Server::SettingsRow readSettingsRow(pqxx::transaction_base& tx) {
  const pqxx::result result = tx.exec("SELECT version, bytes FROM settings");
  if (result.empty())
    throw std::runtime_error("the settings row is missing (run turnstile-sync --init-schema)");
  return settingsRow(result[0]);
}

}  // namespace

Status Server::fetchSettings(SettingsRow& row) {
  return exchange("cannot read the settings", [&] {
    connection_->transact([&](pqxx::work& tx) { row = readSettingsRow(tx); });
  });
}

Status Server::fetchSettingsVersion(std::int64_t& version) {
  return exchange("cannot read the settings' version", [&] {
    connection_->transact([&](pqxx::work& tx) {
      const pqxx::result result = tx.exec("SELECT version FROM settings");
      if (result.empty())
        throw std::runtime_error("the settings row is missing (run turnstile-sync --init-schema)");
      version = result[0][0].as<std::int64_t>();
    });
  });
}

Status Server::pushSettings(const StationId& station, std::int64_t base, std::string_view bytes,
                            bool& accepted, SettingsRow& row) {
  accepted = false;
  if (Status committed = commitRound(); !committed.ok()) return committed;
  return exchange("cannot save the settings", [&] {
    pqxx::work tx(connection_->db);
    connection_->boundWaits(tx);
    const pqxx::row answer = tx.exec_params1(
        "SELECT accepted, now_version, now_bytes FROM settings_push($1, $2, $3, $4)", station.name,
        station.key, base, pqxx::binarystring(bytes.data(), bytes.size()));
    accepted = answer[0].as<bool>();
    row.version = answer[1].as<std::int64_t>();
    row.bytes = pqxx::binarystring(answer[2]).str();
    tx.commit();
  });
}

Status Server::check() {
  return exchange("a check of the link", [&] {
    pqxx::nontransaction tx(connection_->db);
    tx.exec1("SELECT 1");
  });
}

Status Server::addStation(std::string_view name, std::string_view key, bool& added) {
  return exchange("cannot add the station", [&] {
    pqxx::work tx(connection_->db);
    connection_->boundWaits(tx);
    added = tx.exec_params1(
                  "INSERT INTO stations (station, key_hash) VALUES ($1, sha256(convert_to($2, "
                  "'UTF8'))) ON CONFLICT (station) DO UPDATE SET key_hash = EXCLUDED.key_hash, "
                  "added = now() RETURNING xmax = 0",
                  std::string(name), std::string(key))[0]
                .as<bool>();
    tx.commit();
  });
}

}  // namespace lab
