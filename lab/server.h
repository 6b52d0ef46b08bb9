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

// One connection to the lab's PostgreSQL server. Nothing here throws: every call answers
// with a Status, and after a failed one the connection is to be dropped and made anew.
class Server {
 public:
  // Connects with a libpq connection string ("service=turnstile", "host=... sslmode=...").
  // Over TCP, keepalives and a user timeout make a vanished server an error within about a
  // minute and a half instead of a wait of hours.
  static storage::Status connect(const std::string& conninfo, std::unique_ptr<Server>& server);
  ~Server();

  // The socket to wait on for notices.
  int socket() const;

  // Creates or upgrades the schema: each migration the server lacks, in one transaction
  // each, told on `report`. Safe to run from two places at once.
  storage::Status upgradeSchema(std::ostream& report);
  // The number of the newest migration applied; 0 on a server without the schema.
  storage::Status schemaVersion(int& version);

  // Inserts the rows in one transaction; rows whose (station, seq) the server holds are
  // ignored. `differing` counts those of them whose line the server holds with other text.
  storage::Status sendEvents(std::string_view station, std::span<const EventRow> rows,
                             std::int64_t& differing);

  // Every event the server holds, station by station and each in its own order, handed to
  // `row` with the line's exact bytes; read in batches through a cursor, in one read-only
  // transaction, so the rows are never all in memory.
  using EventVisitor =
      std::function<void(std::string_view station, std::int64_t seq, std::string_view line)>;
  storage::Status forEachEvent(const EventVisitor& row);

  // Asks to be told of new settings versions (takeNotices).
  storage::Status listenForSettings();
  // Reads what the socket holds; `settingsChanged` when a settings notice came.
  storage::Status takeNotices(bool& settingsChanged);

  struct SettingsRow {
    std::int64_t version = 0;  // 0: the lab has no settings yet
    std::string bytes;
  };
  storage::Status fetchSettings(SettingsRow& row);
  // Stores `bytes` as the next version if the server still holds version `base`: `accepted`
  // and the new row; otherwise not accepted and the server's row, unchanged.
  storage::Status pushSettings(std::int64_t base, std::string_view bytes, std::string_view station,
                               bool& accepted, SettingsRow& row);

 private:
  struct Connection;
  explicit Server(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace lab
