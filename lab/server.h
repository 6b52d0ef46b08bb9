// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "lab/event_row.h"
#include "storage/status.h"

namespace lab {

// The channel on which the server announces a new settings version.
inline constexpr std::string_view kSettingsChannel = "turnstile_settings";

// A station as the lab knows it: its name, and the key that proves it (turnstile-sync
// --add-station makes both; the server keeps only the key's hash).
struct StationId {
  std::string name;
  std::string key;
};

// How long the server may take. Every wait on it ends: a statement, a lock, a connection
// attempt, and the answer to anything sent, which also ends a wait on a frozen link or a
// stopped server process that TCP alone would never notice.
struct Patience {
  int answerWithin = 20;   // seconds for any answer; the connection is dropped after that
  int connectWithin = 10;  // seconds for a connection, unless the connection string says
  int lockWithin = 5;      // seconds a statement waits for a row another session holds
};

// One connection to the lab's PostgreSQL server. Nothing here throws: every call answers
// with a Status, and after a failed one the connection is to be dropped and made anew. A
// server that refuses what it was sent answers Code::Refused; a lost or silent one Failed.
class Server {
 public:
  // Connects with a libpq connection string ("service=turnstile", "host=... sslmode=...").
  // Over TCP, keepalives and a user timeout make a vanished server an error within about a
  // minute and a half instead of a wait of hours. No session state is set: the client
  // encoding goes with the connection's start, and each transaction bounds its own waits.
  static storage::Status connect(const std::string& conninfo, std::unique_ptr<Server>& server,
                                 Patience patience = {});
  ~Server();

  // A cheap question with the answer bounded as above: is the link, and the server's process
  // at its end, still there?
  storage::Status check();

  // Adds a station with the hash of `key`, or gives a known one the new key; for the owner
  // of the schema. `added` tells which.
  storage::Status addStation(std::string_view name, std::string_view key, bool& added);

  // The socket to wait on for notices.
  int socket() const;

  // Creates or upgrades the schema: each migration the server lacks, in one transaction
  // each, told on `report`. Safe to run from two places at once.
  storage::Status upgradeSchema(std::ostream& report);
  // The number of the newest migration applied; 0 on a server without the schema.
  storage::Status schemaVersion(int& version);

  // A round: what follows, until endRound, goes in one transaction, which commitRound ends
  // early (a long backlog's). A batch of lines goes in a savepoint of it, so that a refused
  // one undoes itself alone; a save of the settings commits what came before it and goes in
  // a transaction of its own, so that a station never believes a save the server lost. A
  // failed exchange loses the round's uncommitted work, as it loses the connection.
  void beginRound();
  storage::Status commitRound();
  storage::Status endRound();
  bool inRound() const;

  // Inserts the rows in one transaction; rows whose (station, seq) the server holds are
  // ignored. `differing` counts those of them whose line the server holds with other text;
  // then nothing of the batch is committed.
  storage::Status sendEvents(const StationId& station, std::span<const EventRow> rows,
                             std::int64_t& differing);

  // Every event the server holds, station by station and each in its own order, handed to
  // `row` with the line's exact bytes; read in batches through a cursor, in one read-only
  // transaction, so the rows are never all in memory.
  using EventVisitor =
      std::function<void(std::string_view station, std::int64_t seq, std::string_view line)>;
  // The months to read, by their first days ("YYYY-MM-01"), each end inclusive and either
  // open when empty; the lines with no month (undated, or not understood) are always read. A
  // server that keeps its events in one table is read whole.
  struct Months {
    std::string first, last;
  };
  storage::Status forEachEvent(const EventVisitor& row, const Months& months = {});

  // Asks to be told of new settings versions (takeNotices).
  storage::Status listenForSettings();
  // Reads what the socket holds; `settingsChanged` when a settings notice came.
  storage::Status takeNotices(bool& settingsChanged);

  struct SettingsRow {
    std::int64_t version = 0;  // 0: the lab has no settings yet
    std::string bytes;
  };
  storage::Status fetchSettings(SettingsRow& row);
  // The version alone, which costs a few bytes however big the settings are.
  storage::Status fetchSettingsVersion(std::int64_t& version);
  // Stores `bytes` as the next version if the server still holds version `base`: `accepted`
  // and the new row; otherwise not accepted and the server's row, unchanged.
  storage::Status pushSettings(const StationId& station, std::int64_t base, std::string_view bytes,
                               bool& accepted, SettingsRow& row);

 private:
  struct Connection;
  explicit Server(std::unique_ptr<Connection> connection);
  template <typename Work>
  storage::Status exchange(std::string_view what, Work&& work);
  std::unique_ptr<Connection> connection_;
};

}  // namespace lab
