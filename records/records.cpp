// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <utility>

#include "records/station_files.h"
#include "storage/durable.h"
#include "storage/usage_log.h"

namespace records {

namespace fs = std::filesystem;

namespace {

// The name of a file of \windows, from its drive path.
std::string_view nameOf(std::string_view drivePath) {
  return drivePath.substr(drivePath.rfind('\\') + 1);
}

std::string quoted(std::string_view drivePath) {
  return "\"" + std::string(drivePath) + "\"";
}

// The system's reason alone, for a person at the station: host paths mean nothing there.
std::string why(const Status& status) {
  return status.sysError() != 0 ? std::strerror(status.sysError()) : status.reason();
}

}  // namespace

// The kept lines as read, and the two marks.
struct Records::Store {
  std::vector<storage::KeptLine> lines;
  long long logged = 0;                   // the highest number the log holds
  long long sent = 0;                     // the highest number the server acknowledged
  bool lab = false;                       // a server is fed: lines wait for it too
  std::optional<storage::Replay> replay;  // an append to the log that was under way
  // Kept whatever the marks say, since the log was not seen to hold them.
  long long holdFrom = 0;
  long long holdTo = 0;
  std::string block(long long upTo) const { return range(logged, upTo); }
  std::string range(long long from, long long to) const;
  long long next() const {
    long long last = lines.empty() ? 0 : lines.back().seq;
    return std::max({last, logged, sent}) + 1;
  }
};

Records::Records(storage::Drive drive, Warn warn, storage::Sys& sys)
    : drive_(std::move(drive)), warn_(std::move(warn)), sys_(sys) {}

Records::~Records() {
  if (lockFd_ >= 0) sys_.close(lockFd_);
}

// The store that cannot be read is told of once; the station goes on without it.
void Records::warnStoreOnce(const Status& status) {
  if (storeWarned_) return;
  storeWarned_ = true;
  warn(
      "cannot read the kept lines, which stay as they are on the station until that is "
      "mended: " +
      status.reason());
}

void Records::warn(const std::string& line) const {
  if (warn_) {
    warn_(line);
  } else {
    std::cerr << line << '\n' << std::flush;
  }
}

Status Records::resolve(std::string_view drivePath, fs::path& host) const {
  return drive_.resolve(drivePath, host);
}

// The station's own files are always made under their own names: only the folder is looked
// up, so that a file not there yet costs no search of \windows for it in another case. The
// start finds it once for the run.
Status Records::stationFile(std::string_view drivePath, fs::path& host) const {
  fs::path folder = windows_;
  Status status = folder.empty() ? drive_.resolve("\\windows", folder) : Status::Ok();
  if (status.ok()) host = folder / nameOf(drivePath);
  return status;
}

Status Records::open() {
  // A start reads the station's files afresh.
  store_.reset();
  windows_.clear();
  resolved_.clear();
  storeWarned_ = false;
  if (Status prepared = drive_.prepare(); !prepared.ok()) return prepared;
  if (lockFd_ < 0) {
    fs::path file;
    Status where = stationFile(storage::kLockPath, file);
    const int fd =
        where.ok()
            ? sys_.open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)
            : -1;
    const int openError = errno;
    struct stat st {};
    const bool regular = fd >= 0 && sys_.fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
      // Without the lock a second program on the drive would close this one's live session:
      // a lock that cannot be held is no start.
      if (fd >= 0) sys_.close(fd);
      const std::string reason = !where.ok()                    ? where.reason()
                                 : openError == ELOOP && fd < 0 ? "a symbolic link"
                                 : fd < 0                       ? std::strerror(openError)
                                                                : "not a regular file";
      return Status::Error(Code::Failed,
                           "cannot lock the drive " + drive_.root().string() + ": " +
                               std::string(storage::kLockPath) + ": " + reason,
                           fd < 0 ? openError : EINVAL);
    }
    if (sys_.lockForWriting(fd, std::chrono::milliseconds(0)) != 0) {
      const int error = errno;
      const pid_t holder = sys_.lockHolder(fd);
      const std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
      sys_.close(fd);
      if (error == EAGAIN || error == EACCES) {
        return Status::Error(
            Code::Busy,
            "the drive " + drive_.root().string() + " is in use by another Turnstile" + who, error);
      }
      return Status::Error(
          Code::Failed,
          "cannot lock the drive " + drive_.root().string() + ": " + std::strerror(error), error);
    }
    lockFd_ = fd;
  }
  fs::path windows;
  if (drive_.resolve("\\windows", windows).ok()) {
    windows_ = windows;
    // turnstile-sync's too: a live one's are left alone.
    storage::removeLeftovers(windows, replacedFiles(), sys_);
  }
  return Status::Ok();
}

namespace {

std::optional<storage::Settings> readSettings(const storage::Drive& drive) {
  fs::path file;
  if (!drive.resolve(storage::kSettingsPath, file).ok()) return std::nullopt;
  return storage::readForMain(file);
}

}  // namespace

std::optional<storage::Settings> Records::settingsForMain() {
  std::optional<storage::Settings> settings = readSettings(drive_);
  if (settings) logPath_ = settings->logPath;
  return settings;
}

Status Records::record(std::string_view text) {
  if (!logPath_) return Status::Error(Code::Refused, "no settings name the usage log yet");
  return record(*logPath_, text);
}

Status Records::flush() {
  if (!logPath_) return Status::Error(Code::Refused, "no settings name the usage log yet");
  return flush(*logPath_);
}

namespace {

// The settings file's bytes as they are now; nullopt for no file or one that cannot be read.
std::optional<std::string> settingsBytes(const fs::path& file) {
  std::string bytes;
  if (!storage::readFile(file, bytes, storage::kSettingsLimit, storage::Links::Refuse).ok()) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

storage::SetupReading Records::settingsForSetup() {
  fs::path file;
  if (!drive_.resolve(storage::kSettingsPath, file).ok()) return {};
  std::optional<std::string> bytes = settingsBytes(file);
  setupBase_ = bytes;
  return bytes ? storage::decodeForSetup(*bytes) : storage::SetupReading{};
}

storage::SaveResult Records::saveSettings(const storage::Settings& settings) {
  fs::path file;
  Status where = resolve(storage::kSettingsPath, file);
  if (!where.ok()) {
    warn("settings file not saved: " + where.reason());
    return {where, {}};
  }
  storage::Encoding encoding = storage::encodeSettings(settings);
  if (!encoding.status.ok()) {
    if (!encoding.bad) warn("settings file not saved: " + encoding.status.reason());
    return {encoding.status, encoding.bad};
  }
  if (setupBase_ && settingsBytes(file) != *setupBase_) {
    fs::path keptAs;
    Status kept = storage::keepConflict(file, encoding.bytes, std::time(nullptr), keptAs, sys_);
    if (!kept.ok()) {
      warn("settings file not saved: changed meanwhile, and the save cannot be kept: " +
           kept.reason());
      return {kept, {}};
    }
    const std::string drivePath = drive_.drivePathOf(keptAs);
    warn("settings file not saved: changed meanwhile; the save is kept as " + drivePath);
    return {Status::Error(Code::Busy, drivePath), {}};
  }
  Status saved = storage::replaceFile(file, encoding.bytes, sys_);
  if (!saved.ok()) {
    warn("settings file not saved: " + saved.reason());
    return {saved, {}};
  }
  if (setupBase_) setupBase_ = encoding.bytes;
  return {saved, {}};
}

std::optional<storage::EntryReading> Records::readEntry() const {
  fs::path file;
  if (!drive_.resolve(storage::kEntryPath, file).ok()) return std::nullopt;
  return storage::readEntry(file);
}

Status Records::writeEntry(const storage::EntryRecord& record) {
  fs::path file;
  Status status = resolve(storage::kEntryPath, file);
  if (status.ok()) status = storage::writeEntry(file, record, sys_);
  if (!status.ok()) {
    warn("cannot write the entry file " + quoted(storage::kEntryPath) + ": " + status.reason());
  }
  return status;
}

Status Records::deleteEntry() {
  fs::path file;
  Status status = resolve(storage::kEntryPath, file);
  if (status.ok()) status = storage::deleteEntry(file, sys_);
  if (!status.ok()) {
    warn("cannot delete the entry file " + quoted(storage::kEntryPath) + ": " + status.reason());
  }
  return status;
}

Status Records::readStore(Store& store) const {
  fs::path kept;
  Status status = stationFile(storage::kKeptPath, kept);
  if (!status.ok()) return status;
  const fs::path folder = kept.parent_path();
  status = storage::readKept(kept, store.lines, sys_);
  if (!status.ok() && status.code() != Code::NotFound) return status;
  // In the order of their numbers, as they were written; a file put in another order by hand
  // is taken in theirs.
  const auto bySeq = [](const storage::KeptLine& a, const storage::KeptLine& b) {
    return a.seq < b.seq;
  };
  if (!std::is_sorted(store.lines.begin(), store.lines.end(), bySeq))
    std::stable_sort(store.lines.begin(), store.lines.end(), bySeq);
  // A mark that cannot be read is never taken as 0: the lines would go to the log again, or,
  // for the server's, be dropped unsent.
  status =
      storage::readLogged(folder / nameOf(storage::kLoggedPath), store.logged, store.replay, sys_);
  if (!status.ok() && status.code() != Code::NotFound) return status;
  if (Status sent = readSent(store.sent, store.lab); !sent.ok()) return sent;
  if (store.next() > storage::kMaxSeq) {
    return Status::Error(Code::Failed, "the kept lines are numbered up to the largest number",
                         EOVERFLOW);
  }
  return Status::Ok();
}

// The server's mark, which turnstile-sync moves on while this program runs.
Status Records::readSent(long long& sent, bool& lab) const {
  fs::path file;
  Status status = stationFile(storage::kSentPath, file);
  long long mark = 0;
  if (status.ok()) status = storage::readMark(file, mark, sys_);
  if (!status.ok() && status.code() != Code::NotFound) return status;
  sent = mark;
  lab = status.ok();
  return Status::Ok();
}

// A replay that a kill or a power cut interrupted: the log tells whether its append was made.
void Records::settleReplay(std::string_view logPath, Store& store, bool write) const {
  if (!store.replay) return;
  const storage::Replay replay = *store.replay;
  store.replay.reset();
  if (replay.upTo <= store.logged) return;
  fs::path log;
  if (resolve(logPath, log).ok() &&
      storage::replayed(log, replay, store.block(replay.upTo), sys_, write)) {
    store.logged = replay.upTo;
  }
  if (!write) return;
  fs::path mark;
  Status marked = stationFile(storage::kLoggedPath, mark);
  if (marked.ok()) marked = storage::writeMark(mark, store.logged, sys_);
  if (!marked.ok()) warn("cannot mark the kept lines as logged: " + marked.reason());
}

// The store as this process keeps it: read once, the server's mark again at each use.
Status Records::loadStore(std::string_view logPath) {
  if (store_) {
    if (!store_->lab) return Status::Ok();
    return readSent(store_->sent, store_->lab);
  }
  Store store;
  if (Status status = readStore(store); !status.ok()) return status;
  settleReplay(logPath, store, true);
  checkMark(logPath, store);
  store_ = std::make_unique<Store>(std::move(store));
  return Status::Ok();
}

// The bytes of the kept lines numbered (from, to], as the log holds them.
std::string Records::Store::range(long long from, long long to) const {
  std::string bytes;
  for (const storage::KeptLine& line : lines) {
    if (line.seq > from && line.seq <= to) bytes += "\"" + line.text + "\"\r\n";
  }
  return bytes;
}

// A mark out of step with the log (edited by hand, or restored with an old copy): kept lines
// it calls unlogged that the log's end already holds are not appended again, and kept lines
// it calls logged that the log does not hold are not dropped. Told once.
void Records::checkMark(std::string_view logPath, Store& store) {
  if (store.lines.empty()) return;
  fs::path log;
  if (!resolve(logPath, log).ok()) return;
  const long long first = store.lines.front().seq;
  const long long last = store.lines.back().seq;
  const auto hold = [&](const std::string& why) {
    warn(why);
    store.holdFrom = first;
    store.holdTo = std::min(store.logged, last);
  };
  const int fd = sys_.open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  struct stat st {};
  const bool examined = fd >= 0 && sys_.fstat(fd, &st) == 0;
  if (fd >= 0) sys_.close(fd);
  if (!examined) {
    // Nothing to look at: what the mark calls logged waits until a start can see it is.
    if (first <= store.logged)
      hold(
          "the log cannot be looked at: the kept lines the mark calls logged stay on the "
          "station until it can");
    return;
  }
  const long long searched =
      std::max<long long>(0, st.st_size - static_cast<long long>(storage::kReplaySearch));
  const auto inLog = [&](std::string_view block) {
    return storage::replayed(log, storage::Replay{0, searched, 0, 0}, block, sys_, false);
  };
  // Behind: the most of the unlogged lines, from the first on, that the log's end holds
  // (appended in order, so found or not as a whole prefix).
  if (last > store.logged) {
    std::vector<long long> seqs;
    for (const storage::KeptLine& line : store.lines)
      if (line.seq > store.logged) seqs.push_back(line.seq);
    std::size_t low = 0, high = seqs.size();
    while (low < high) {
      const std::size_t middle = (low + high + 1) / 2;
      if (inLog(store.range(store.logged, seqs[middle - 1]))) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    if (low > 0) {
      warn("the mark of the lines the log holds is behind it: " + std::to_string(low) +
           " kept line(s) are in the log already and are not appended again");
      store.logged = seqs[low - 1];
      fs::path mark;
      Status marked = stationFile(storage::kLoggedPath, mark);
      if (marked.ok()) marked = storage::writeMark(mark, store.logged, sys_);
      if (!marked.ok()) warn("cannot mark the kept lines as logged: " + marked.reason());
      return;
    }
  }
  // Ahead: kept lines the mark calls logged are dropped only once the log is seen to hold them.
  if (first <= store.logged && !inLog(store.range(first - 1, std::min(store.logged, last)))) {
    hold(
        "the mark of the lines the log holds is ahead of it: the kept lines it calls logged "
        "are not in the log, and stay on the station");
  }
}

Status Records::unlogged(std::vector<storage::KeptLine>& lines) const {
  lines.clear();
  Store store;
  if (Status status = readStore(store); !status.ok()) return status;
  if (store.replay) {
    // Read only: the log named by the settings tells whether an interrupted replay was made.
    const std::optional<storage::Settings> settings = readSettings(drive_);
    if (settings) settleReplay(settings->logPath, store, false);
  }
  for (storage::KeptLine& line : store.lines) {
    if (line.seq > store.logged) lines.push_back(std::move(line));
  }
  return Status::Ok();
}

Records::Waiting Records::waiting() {
  Waiting waiting;
  Store read;
  const Store* store = store_.get();
  if (!store) {
    if (!readStore(read).ok()) return waiting;
    store = &read;
  }
  for (const storage::KeptLine& line : store->lines) waiting.lines += line.seq > store->logged;
  if (waiting.lines > 0) waiting.why = logFailure_;
  return waiting;
}

// The host path of a drive path, found once: the drive's case-blind look-up lists folders.
// Looked up again when the path found no longer serves.
Status Records::appendToLog(std::string_view logPath, const std::vector<std::string_view>& texts) {
  const std::string key(logPath);
  auto known = resolved_.find(key);
  if (known != resolved_.end()) {
    Status status = storage::appendLines(known->second, texts, sys_);
    if (status.ok() || status.code() == Code::Busy || status.code() == Code::Refused) {
      logFailure_ = status.ok() ? std::string() : why(status);
      return status;
    }
    resolved_.erase(known);
  }
  fs::path file;
  Status status = resolve(logPath, file);
  // A log in a station file's place would destroy it (or give the drive's lock up).
  if (std::string refusal = status.ok() ? logRefusal(drive_, file) : std::string();
      !refusal.empty())
    status = Status::Error(Code::Refused, refusal);
  if (status.ok()) status = storage::appendLines(file, texts, sys_);
  if (status.ok()) resolved_[key] = file;
  logFailure_ = status.ok() ? std::string() : why(status);
  return status;
}

Status Records::record(std::string_view logPath, std::string_view text) {
  if (!storage::fitsLogLine(text)) {
    warn("cannot record a usage line that holds a double quote or a line break");
    return Status::Error(Code::Refused, "a usage line cannot hold a double quote or a line break");
  }
  Status readable = loadStore(logPath);
  if (!readable.ok()) {
    // The store is left as it is, whatever it holds: the line goes to the log alone, and is
    // recorded nowhere when the log cannot take it either.
    warnStoreOnce(readable);
    Status logged = appendToLog(logPath, {text});
    if (logged.ok()) return logged;
    warn("cannot record a usage line: the usage log " + quoted(logPath) + ": " + logged.reason() +
         "; the station's kept lines cannot be read");
    return Status::Error(Code::Failed, "The usage log " + quoted(logPath) + ": " + why(logged) +
                                           "\nThe station's own copy " +
                                           quoted(storage::kKeptPath) + ": " + why(readable));
  }
  Store& store = *store_;
  if (store.next() > storage::kMaxSeq) {
    warnStoreOnce(Status::Error(Code::Failed, "numbered up to the largest number", EOVERFLOW));
    return appendToLog(logPath, {text});
  }

  // The usual case costs one look at the store: nothing waits, so the line goes straight on.
  if (store.lines.empty() && !store.lab) {
    Status logged = appendToLog(logPath, {text});
    if (logged.ok()) return logged;
    storage::KeptLine line{store.next(), std::string(text)};
    fs::path kept;
    Status keptStatus = stationFile(storage::kKeptPath, kept);
    if (keptStatus.ok()) keptStatus = storage::appendKept(kept, line, sys_);
    if (keptStatus.ok()) {
      store.lines.push_back(std::move(line));
      warn("cannot append to the usage log " + quoted(logPath) + ": " + logged.reason() +
           "; the line is kept on the station");
      return Status::Ok();
    }
    warn("cannot record a usage line: the usage log " + quoted(logPath) + ": " + logged.reason() +
         "; the station: " + keptStatus.reason());
    return Status::Error(Code::Failed, "The usage log " + quoted(logPath) + ": " + why(logged) +
                                           "\nThe station's own copy " +
                                           quoted(storage::kKeptPath) + ": " + why(keptStatus));
  }

  storage::KeptLine line{store.next(), std::string(text)};
  fs::path kept;
  Status keptStatus = stationFile(storage::kKeptPath, kept);
  if (keptStatus.ok()) keptStatus = storage::appendKept(kept, line, sys_);
  if (keptStatus.ok()) store.lines.push_back(std::move(line));
  return feed(logPath, store, keptStatus.ok() ? std::string_view() : text);
}

Status Records::flush(std::string_view logPath) {
  Status readable = loadStore(logPath);
  if (!readable.ok()) {
    warnStoreOnce(readable);
    return readable;
  }
  if (store_->lines.empty()) return Status::Ok();
  return feed(logPath, *store_, {});
}

// Appends the lines the log lacks, and `unkept` (a line the store could not take) after
// them, in one write; then marks them as logged and drops what every consumer has. Before
// the append, logged.dat says where it goes, so that a start after a kill at any instant
// finds whether it was made: a line reaches the log once.
Status Records::feed(std::string_view logPath, Store& store, std::string_view unkept) {
  // Usage lines are never empty, so an empty `unkept` means none.
  std::vector<std::string_view> texts;
  // The lines are in the order of their numbers: those past the mark are found, not counted.
  const auto unlogged = std::partition_point(
      store.lines.begin(), store.lines.end(),
      [&store](const storage::KeptLine& line) { return line.seq <= store.logged; });
  for (auto line = unlogged; line != store.lines.end(); ++line) texts.push_back(line->text);
  if (!unkept.empty()) texts.push_back(unkept);
  if (texts.empty()) {
    compact(store);
    return Status::Ok();
  }
  const bool replaying = !store.lines.empty() && store.lines.back().seq > store.logged;
  fs::path mark;
  Status marked = stationFile(storage::kLoggedPath, mark);
  if (replaying && marked.ok()) {
    storage::Replay replay{store.lines.back().seq, 0, 0, 0};
    fs::path log;
    struct stat st {};
    const int fd = resolve(logPath, log).ok()
                       ? sys_.open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0)
                       : -1;
    if (fd >= 0) {
      if (sys_.fstat(fd, &st) == 0) {
        replay.size = st.st_size;
        replay.device = st.st_dev;
        replay.inode = st.st_ino;
      }
      sys_.close(fd);
    }
    marked = storage::writeLogged(mark, store.logged, replay, sys_);
    // Without it a kill in the next instants may put these lines in the log twice; this
    // process itself never appends them again.
    if (!marked.ok()) warn("cannot note the replay of the kept lines: " + marked.reason());
  }
  Status logged = appendToLog(logPath, texts);
  if (logged.ok()) {
    if (replaying) {
      store.logged = store.lines.back().seq;
      if (marked.ok()) marked = storage::writeMark(mark, store.logged, sys_);
      if (!marked.ok()) warn("cannot mark the kept lines as logged: " + marked.reason());
    }
    compact(store);
    return Status::Ok();
  }
  if (unkept.empty()) {
    warn("cannot append to the usage log " + quoted(logPath) + ": " + logged.reason() +
         "; the station keeps " + std::to_string(texts.size()) + " line(s) for it");
    return Status::Ok();
  }
  warn("cannot record a usage line: the usage log " + quoted(logPath) + ": " + logged.reason() +
       "; the station cannot keep it either");
  return Status::Error(Code::Failed, "The usage log " + quoted(logPath) + ": " + why(logged) +
                                         "\nThe station's own copy " + quoted(storage::kKeptPath) +
                                         ": cannot be written");
}

// Drops the lines every consumer has: the log, and in lab mode the server too.
void Records::compact(Store& store) {
  const long long done = store.lab ? std::min(store.logged, store.sent) : store.logged;
  const auto stays = [&store, done](const storage::KeptLine& l) {
    return l.seq > done || (l.seq >= store.holdFrom && l.seq <= store.holdTo);
  };
  // The usual case, nothing to drop, costs one look at the oldest line.
  if (store.lines.empty() || (store.holdTo == 0 && store.lines.front().seq > done)) return;
  if (std::all_of(store.lines.begin(), store.lines.end(), stays)) return;
  std::vector<storage::KeptLine> rest;
  std::copy_if(store.lines.begin(), store.lines.end(), std::back_inserter(rest), stays);
  fs::path kept;
  Status status = stationFile(storage::kKeptPath, kept);
  if (status.ok()) status = storage::replaceKept(kept, rest, sys_);
  if (!status.ok()) {
    // The file still holds them all; so does this process, which knows they are logged.
    warn("cannot drop the kept lines the log has: " + status.reason());
    return;
  }
  store.lines = std::move(rest);
}

}  // namespace records
