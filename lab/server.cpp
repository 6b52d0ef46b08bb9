// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <pqxx/pqxx>

#include "lab/schema.h"

namespace lab {

using storage::Status;

namespace {

// The library's messages end with a line break and may run over several lines; the
// journal wants one.
Status failure(std::string_view what, const std::exception& error) {
  std::string reason(what);
  reason += ": ";
  for (const char* c = error.what(); *c; ++c) reason += (*c == '\n') ? ' ' : *c;
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return Status::Error(std::move(reason));
}

template <typename Work>
Status guarded(std::string_view what, Work&& work) {
  try {
    work();
    return Status::Ok();
  } catch (const std::exception& error) {
    return failure(what, error);
  }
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
  explicit Connection(const std::string& conninfo) : db(conninfo) {}

  struct Receiver : pqxx::notification_receiver {
    Receiver(pqxx::connection_base& db, bool& heard)
        : pqxx::notification_receiver(db, std::string(kSettingsChannel)), heard(heard) {}
    void operator()(const std::string&, int) override { heard = true; }
    bool& heard;
  };

  pqxx::connection db;
  std::unique_ptr<Receiver> receiver;
  bool heard = false;
};

Server::Server(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
Server::~Server() = default;

Status Server::connect(const std::string& conninfo, std::unique_ptr<Server>& server) {
  std::unique_ptr<Connection> connection;
  Status status = guarded("cannot reach the server", [&] {
    connection = std::make_unique<Connection>(conninfo);
    connection->db.set_client_encoding("UTF8");
  });
  if (!status.ok()) return status;
  probeVanishedServer(connection->db.sock());
  server.reset(new Server(std::move(connection)));
  return Status::Ok();
}

int Server::socket() const {
  return connection_->db.sock();
}

Status Server::schemaVersion(int& version) {
  return guarded("cannot read the schema version", [&] {
    pqxx::nontransaction tx(connection_->db);
    if (tx.exec1("SELECT to_regclass('schema_version') IS NULL")[0].as<bool>()) {
      version = 0;
      return;
    }
    version = tx.exec1("SELECT coalesce(max(version), 0) FROM schema_version")[0].as<int>();
  });
}

Status Server::upgradeSchema(std::ostream& report) {
  Status status = guarded("cannot create the schema_version table", [&] {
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
    status = guarded("migration " + std::string(migration.name), [&] {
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

Status Server::sendEvents(std::string_view station, std::span<const EventRow> rows,
                          std::int64_t& differing) {
  differing = 0;
  if (rows.empty()) return Status::Ok();
  return guarded("cannot send events", [&] {
    pqxx::work tx(connection_->db);
    const std::string stationText = tx.quote(std::string(station));
    std::string sql =
        "INSERT INTO events (station, seq, kind, name, event_date, event_time, minutes, line, "
        "line_bytes) VALUES ";
    sql.reserve(sql.size() + rows.size() * 160);
    for (size_t i = 0; i < rows.size(); ++i) {
      const EventRow& row = rows[i];
      if (i > 0) sql += ',';
      sql += '(';
      sql += stationText;
      sql += ',';
      sql += std::to_string(row.seq);
      sql += ',';
      sql += quoted(tx, row.kind);
      sql += ',';
      sql += quoted(tx, row.name);
      sql += ',';
      sql += quoted(tx, row.date);
      sql += ',';
      sql += quoted(tx, row.time);
      sql += ',';
      sql += row.minutes ? std::to_string(*row.minutes) : "NULL";
      sql += ',';
      sql += tx.quote(row.line);
      sql += ',';
      sql += row.lineBytes
                 ? tx.quote_raw(reinterpret_cast<const unsigned char*>(row.lineBytes->data()),
                                row.lineBytes->size())
                 : "NULL";
      sql += ')';
    }
    sql += " ON CONFLICT DO NOTHING";
    const pqxx::result inserted = tx.exec(sql);
    if (static_cast<size_t>(inserted.affected_rows()) < rows.size()) {
      // Some were known: a resend after a crash, or another drive under the same name.
      std::string seqs = "ARRAY[", lines = "ARRAY[";
      for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
          seqs += ',';
          lines += ',';
        }
        seqs += std::to_string(rows[i].seq);
        lines += tx.quote(rows[i].line);
      }
      seqs += "]::bigint[]";
      lines += "]::text[]";
      differing =
          tx.exec1("SELECT events_differing(" + stationText + "," + seqs + "," + lines + ")")[0]
              .as<std::int64_t>();
      // A batch commits whole or not at all: its new rows beside a line the server holds
      // otherwise would be half of a clone's lines, or a forger's.
      if (differing > 0) return;
    }
    tx.commit();
  });
}

Status Server::forEachEvent(const EventVisitor& row) {
  return guarded("cannot read the events", [&] {
    pqxx::work tx(connection_->db);
    tx.exec("SET TRANSACTION READ ONLY");
    // The exact bytes travel as hex, which every libpqxx reads alike.
    tx.exec(
        "DECLARE report_events NO SCROLL CURSOR FOR SELECT station, seq, "
        "CASE WHEN line_bytes IS NULL THEN NULL ELSE encode(line_bytes, 'hex') END, line "
        "FROM events ORDER BY station, seq");
    std::string bytes;
    for (;;) {
      const pqxx::result batch = tx.exec("FETCH 5000 FROM report_events");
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
  return guarded("cannot listen for settings", [&] {
    connection_->receiver =
        std::make_unique<Connection::Receiver>(connection_->db, connection_->heard);
  });
}

Status Server::takeNotices(bool& settingsChanged) {
  Status status = guarded("lost the server", [&] { connection_->db.get_notifs(); });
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
  return guarded("cannot read the settings", [&] {
    pqxx::work tx(connection_->db);
    row = readSettingsRow(tx);
    tx.commit();
  });
}

Status Server::pushSettings(std::int64_t base, std::string_view bytes, std::string_view station,
                            bool& accepted, SettingsRow& row) {
  accepted = false;
  return guarded("cannot save the settings", [&] {
    pqxx::work tx(connection_->db);
    const pqxx::result updated = tx.exec_params(
        "UPDATE settings SET version = version + 1, bytes = $1, station = $2, saved = now() "
        "WHERE version = $3 RETURNING version, bytes",
        pqxx::binarystring(bytes.data(), bytes.size()), std::string(station), base);
    if (updated.empty()) {
      row = readSettingsRow(tx);
    } else {
      row = settingsRow(updated[0]);
      accepted = true;
    }
    tx.commit();
  });
}

}  // namespace lab
