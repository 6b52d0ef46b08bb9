// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "storage/drive.h"
#include "storage/entry_file.h"
#include "storage/kept_lines.h"
#include "storage/settings_file.h"
#include "storage/sys.h"

namespace records {

using base::Code;
using base::Status;

// The station's records, bound to its drive: the settings, the entry file and the usage log,
// as the windows ask for them. Every usage line also passes through the station's own store
// of kept lines in \windows, so that a line the log cannot take is never lost: it is
// appended, in order and before any newer line, at the next append that succeeds. Each
// failure is told by one warning line (never holding a password); the caller decides what it
// means.
class Records {
 public:
  using Warn = std::function<void(std::string_view)>;

  // `warn` receives the warning lines; standard error when empty.
  explicit Records(storage::Drive drive, Warn warn = {}, storage::Sys& sys = storage::realSys());
  ~Records();
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  const storage::Drive& drive() const { return drive_; }

  // The start of a run: prepares \windows, takes the one-program-per-drive lock (Busy when
  // another process holds it, Failed when it cannot be held at all; kept until this object
  // goes) and clears what killed saves left behind.
  Status open();

  // The settings file: for the main window all or nothing; for the setup window what could
  // be read. A save replaces the file only while it still holds what the setup window read:
  // when another writer (a lab's turnstile-sync) installed newer settings meanwhile, the save
  // is kept beside them as a conflict file and refused as Busy, so neither is lost.
  std::optional<storage::Settings> settingsForMain();
  storage::SetupReading settingsForSetup();
  storage::SaveResult saveSettings(const storage::Settings& settings);

  // The entry file. A missing file reads as nullopt; deleting a missing one is NotFound.
  std::optional<storage::EntryReading> readEntry() const;
  Status writeEntry(const storage::EntryRecord& record);
  Status deleteEntry();

  // Records one usage line (its text, without the quotes) for the log at `logPath`. Ok when
  // the log has it or the station keeps it for the log; an error only when it could be
  // recorded nowhere, with both reasons.
  Status record(std::string_view logPath, std::string_view text);
  // Appends what the station keeps to the log at `logPath`, for a start-up.
  Status flush(std::string_view logPath);
  // The same for the log the settings named when settingsForMain() read them: the log of
  // the whole run. Refused before any settings were read.
  Status record(std::string_view text);
  Status flush();

  // The kept lines that the log does not hold yet (numbered above logged.dat), oldest
  // first: what a reader of the log, such as a report, adds after the log's own lines.
  // Reads only, and needs no open(). NotFound is never returned: nothing kept is no line.
  Status unlogged(std::vector<storage::KeptLine>& lines) const;

  // The lines kept on the station because the log could not take them, and why (the system's
  // reason, without host paths; empty when no append has been tried since the start).
  struct Waiting {
    std::size_t lines = 0;
    std::string why;
  };
  Waiting waiting();

  // A drive path's host path.
  Status resolve(std::string_view drivePath, std::filesystem::path& host) const;

 private:
  struct Store;
  Status stationFile(std::string_view drivePath, std::filesystem::path& host) const;
  Status readStore(Store& store) const;
  Status readSent(long long& sent, bool& lab) const;
  Status loadStore(std::string_view logPath);
  void settleReplay(std::string_view logPath, Store& store, bool write) const;
  void checkMark(std::string_view logPath, Store& store);
  Status feed(std::string_view logPath, Store& store, std::string_view unkept);
  void compact(Store& store);
  void warn(const std::string& line) const;
  void warnStoreOnce(const Status& status);
  Status appendToLog(std::string_view logPath, const std::vector<std::string_view>& texts);

  storage::Drive drive_;
  Warn warn_;
  storage::Sys& sys_;
  int lockFd_ = -1;
  std::filesystem::path windows_;  // \windows on the host, found at the start
  bool storeWarned_ = false;
  std::string logFailure_;
  std::optional<std::string>
      logPath_;  // the run's log, from the settings read for the main window  // why the last
                 // append to the log failed; empty once one succeeds
  // The store as this process keeps it, once read: the drive's lock makes it the only writer.
  std::unique_ptr<Store> store_;
  std::map<std::string, std::filesystem::path, std::less<>> resolved_;
  // The settings bytes the setup window last read (nullopt: no file), once it has read them.
  std::optional<std::optional<std::string>> setupBase_;
};

}  // namespace records
