// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "lab/server.h"
#include "storage/drive.h"
#include "storage/status.h"
#include "storage/sys.h"

namespace lab {

struct SyncOptions {
  std::filesystem::path drive;   // the station's drive, as turnstile --drive has it
  std::string conninfo;          // libpq connection string
  StationId station;             // the station's name in the lab, and its key
  std::size_t batchSize = 1000;  // rows per transaction
  Patience patience;             // how long the server may take
  int checkAfter = 120;          // seconds of silence after which the link is checked
  // The settings' version is asked for every `poll` seconds, give or take half, and the
  // connection given back after `releaseAfter` idle seconds, so that a pooler can share it
  // and an idle station holds no server process. `listen` holds one connection instead and
  // hears of a save at once.
  int poll = 300;
  int releaseAfter = 30;
  bool listen = false;
};

// The wait before another try after a failed round: a random 5 to 15 s after the first
// failure, and 10 s after each that follows (`again`). Stations that fail together then
// knock at a tenth of their number a second, their later tries in the same order as their
// first and so never piling onto them, and each is back within 15 s of its server.
std::chrono::milliseconds retryWait(std::mt19937& random, bool again);

// Conflict files kept in \windows at most; the oldest go first.
inline constexpr std::size_t kKeptConflicts = 20;

// The station's side of lab mode: sends the kept lines the server lacks and keeps the
// station's settings file and the lab's in step. Everything it writes on the drive is
// written by the durable replace, so a kill at any moment loses nothing and a restart
// carries on from the files.
class Sync {
 public:
  // Every file of the station is read and written through `sys`.
  Sync(SyncOptions options, std::ostream& report, storage::Sys& sys = storage::realSys());

  // Creates \windows and, when it is missing, sent.dat with 0: from then on the station
  // keeps every usage line until the server has it.
  storage::Status prepare();

  // Runs until the process is ended. Waits in poll() for the drive's \windows folder
  // (inotify) and the server's socket (notices), so it does nothing while nothing happens.
  // While the server cannot be reached, or refuses, it tries again after a random wait of 5
  // to 15 seconds, then every 10, so that a lab's stations do not come back in step. A link
  // silent for checkAfter seconds is checked. No session state is kept on the server but a
  // LISTEN when asked for. Returns only when the drive cannot be watched.
  int run();

  // One round, as run() makes it when there is something to do: connects when `server` is
  // null, then the pending lines and the settings' reading in one transaction (a backlog's
  // committed every tenth batch), a save pushed in its own.
  storage::Status round(std::unique_ptr<Server>& server);

  // Sends the kept lines past sent.dat in order, a batch a statement, and moves sent.dat
  // past what the server has committed: outside a round, a transaction per batch, the mark
  // after every tenth batch and the last; in a round, at its commits.
  storage::Status sendPending(Server& server);

  // Brings the station's settings file and the server's into step: a save made on the
  // station is pushed with the version it was based on; a newer server version is
  // installed; a refused save is kept as data.dat.conflict-YYYYMMDD-HHMMSS, unless a kept
  // one holds the same bytes, and no more than kKeptConflicts of them. The settings' bytes
  // are read only when their version is not the station's. Answers Code::Refused when the
  // server or the station will not take the settings: the lines go on regardless. Without
  // `localMayHaveChanged` (the folder said nothing of the file), a version the station has
  // costs no reading of the file either.
  storage::Status reconcileSettings(Server& server, bool localMayHaveChanged = true);

  const SyncOptions& options() const { return options_; }

  // The clock for conflict names (tests set their own).
  std::function<std::time_t()> now = [] { return std::time(nullptr); };

 private:
  storage::Status resolve(std::string_view drivePath, std::filesystem::path& host) const;
  storage::Status installSettings(const Server::SettingsRow& remote, std::string_view local,
                                  bool localMissing);
  storage::Status keepConflict(const std::filesystem::path& settings, std::string_view bytes,
                               std::string& keptAs);
  // Commits what the server has of the round, then moves sent.dat to it.
  storage::Status commitLines(Server& server);
  void tell(const std::string& line);
  void tellOnce(const std::string& line);

  SyncOptions options_;
  std::ostream& report_;
  storage::Drive drive_;
  storage::Sys& sys_;
  bool linesDirty_ = true;
  bool settingsDirty_ = true;
  bool noticeHeard_ = false;
  bool localDirty_ = true;            // data.dat may have been saved since the last round
  bool fresh_ = true;                 // no connection yet since the start or the last failure
  std::int64_t markAfterCommit_ = 0;  // the last line sent, once the round commits
  std::string lastRefusal_;           // of the settings, told once
};

}  // namespace lab
