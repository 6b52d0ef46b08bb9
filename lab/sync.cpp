// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/sync.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "lab/schema.h"
#include "lab/synced_settings.h"
#include "records/station_files.h"
#include "storage/durable.h"
#include "storage/kept_lines.h"
#include "storage/settings_file.h"

namespace lab {

namespace fs = std::filesystem;
using storage::Status;

namespace {

constexpr int kShortestRetry = 5;  // seconds before the first try after a failure
constexpr int kLongestRetry = 15;
constexpr int kRetryAgain = 10;  // and between the tries after it
// The first try after the server dropped an idle connection (a restart drops them all).
constexpr int kLongestReturn = 10;
// Notices fold: the first is read at once, the rest of a burst once at the end of a second.
constexpr auto kNoticeFold = std::chrono::seconds(1);

std::string lowered(std::string_view name) {
  std::string result(name);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

// The file name a drive path ends with, as the drive writes it: "\windows\data.dat" -> "data.dat".
std::string lastComponent(std::string_view drivePath) {
  const size_t slash = drivePath.find_last_of("\\/");
  return lowered(slash == std::string_view::npos ? drivePath : drivePath.substr(slash + 1));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::chrono::milliseconds retryWait(std::mt19937& random, bool again) {
  if (again) return std::chrono::seconds(kRetryAgain);
  return std::chrono::milliseconds(std::uniform_int_distribution<long long>(
      kShortestRetry * 1000LL, kLongestRetry * 1000LL)(random));
}

Sync::Sync(SyncOptions options, std::ostream& report, storage::Sys& sys)
    : options_(std::move(options)), report_(report), drive_(options_.drive), sys_(sys) {}

void Sync::tell(const std::string& line) {
  report_ << "turnstile-sync: " << line << std::endl;
}

void Sync::tellOnce(const std::string& line) {
  if (line == lastRefusal_) return;
  lastRefusal_ = line;
  tell(line);
}

Status Sync::resolve(std::string_view drivePath, fs::path& host) const {
  return drive_.resolve(drivePath, host);
}

Status Sync::prepare() {
  Status status = drive_.prepare();
  if (!status.ok()) return status;
  fs::path sent;
  if (!(status = resolve(storage::kSentPath, sent)).ok()) return status;
  long long seq = 0;
  status = storage::readMark(sent, seq, sys_);
  if (status.code() == storage::Code::NotFound) return storage::writeMark(sent, 0, sys_);
  return status;
}

Status Sync::sendPending(Server& server) {
  fs::path sentPath, linesPath;
  Status status = resolve(storage::kSentPath, sentPath);
  if (status.ok()) status = resolve(storage::kKeptPath, linesPath);
  if (!status.ok()) return status;
  long long sent = 0;
  status = storage::readMark(sentPath, sent, sys_);
  if (status.code() == storage::Code::NotFound)  // removed by hand: lab mode starts again
    status = storage::writeMark(sentPath, 0, sys_);
  if (!status.ok()) return status;
  std::vector<storage::KeptLine> all;
  status = storage::readKept(linesPath, all, sys_);
  if (!status.ok() && status.code() != storage::Code::NotFound) return status;
  // Those past the server's mark, each number above the one before.
  std::vector<storage::KeptLine> pending;
  for (storage::KeptLine& line : all) {
    if (line.seq <= sent) continue;
    sent = line.seq;
    pending.push_back(std::move(line));
  }

  std::vector<EventRow> rows;
  rows.reserve(std::min(options_.batchSize, pending.size()));
  for (size_t start = 0; start < pending.size(); start += options_.batchSize) {
    const size_t end = std::min(pending.size(), start + options_.batchSize);
    rows.clear();
    for (size_t i = start; i < end; ++i) rows.push_back(eventRow(pending[i]));
    std::int64_t differing = 0;
    if (!(status = server.sendEvents(options_.station, rows, differing)).ok()) return status;
    if (differing > 0) {
      // The batches before it stay the server's.
      if (!(status = commitLines(server)).ok()) return status;
      return Status::Error("the server holds " + std::to_string(differing) + " of lines " +
                           std::to_string(rows.front().seq) + " to " +
                           std::to_string(rows.back().seq) + " of station '" +
                           options_.station.name +
                           "' with other text: does another drive use this station name? "
                           "(--station NAME); the lines stay on this station");
    }
    // The mark never runs ahead of the server; it may lag, since a resend is ignored. So it
    // moves after a commit, every tenth batch of a backlog and at the round's end, not at the
    // cost of two fsyncs a batch.
    markAfterCommit_ = rows.back().seq;
    if ((start / options_.batchSize) % 10 == 9 && !(status = commitLines(server)).ok())
      return status;
  }
  return server.inRound() ? Status::Ok() : commitLines(server);
}

Status Sync::commitLines(Server& server) {
  Status status = server.commitRound();
  if (!status.ok() || markAfterCommit_ == 0) return status;
  fs::path sentPath;
  if (!(status = resolve(storage::kSentPath, sentPath)).ok()) return status;
  if (!(status = storage::writeMark(sentPath, markAfterCommit_, sys_)).ok()) return status;
  markAfterCommit_ = 0;
  return Status::Ok();
}

Status Sync::keepConflict(const fs::path& settings, std::string_view bytes, std::string& keptAs) {
  // The same save refused again (by a lab whose version went back, say) is kept once; and
  // however often saves are refused, the folder holds the newest few.
  const std::string prefix = settings.filename().string() + ".conflict-";
  std::vector<std::pair<fs::file_time_type, fs::path>> kept;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(settings.parent_path(), error)) {
    if (!entry.path().filename().string().starts_with(prefix) || !entry.is_regular_file(error))
      continue;
    kept.emplace_back(entry.last_write_time(error), entry.path());
    std::string old;
    if (entry.file_size(error) == bytes.size() &&
        storage::readFile(entry.path(), old, storage::kSettingsLimit, storage::Links::Refuse, sys_)
            .ok() &&
        old == bytes) {
      keptAs = entry.path().string();
      return Status::Ok();
    }
  }
  fs::path target;
  Status status = storage::keepConflict(settings, bytes, now(), target, sys_);
  keptAs = target.string();
  if (!status.ok()) return status;
  std::sort(kept.begin(), kept.end());
  for (size_t i = 0; i + kKeptConflicts < kept.size() + 1; ++i) fs::remove(kept[i].second, error);
  return Status::Ok();
}

Status Sync::installSettings(const Server::SettingsRow& remote, std::string_view local,
                             bool localMissing) {
  fs::path settings, synced;
  Status status = resolve(storage::kSettingsPath, settings);
  if (status.ok()) status = resolve(kSyncedPath, synced);
  if (!status.ok()) return status;
  // A save on the station since it was read must not be replaced unseen: look again just
  // before the replace, and leave it for the next round if it moved.
  std::string now;
  status = storage::readFile(settings, now, storage::kSettingsLimit, storage::Links::Refuse, sys_);
  const bool missing = status.code() == storage::Code::NotFound;
  if (!status.ok() && !missing) return status;
  if (missing != localMissing || now != local) {
    settingsDirty_ = true;
    return Status::Ok();
  }
  // Only settings the station can start from, and whose log is no file of the station's.
  const std::optional<storage::Settings> decoded = storage::decodeForMain(remote.bytes);
  if (!decoded) {
    return Status::Error(storage::Code::Refused,
                         "the lab's settings, version " + std::to_string(remote.version) +
                             ", are no settings file a station can start from; not installed, "
                             "the station keeps its own");
  }
  fs::path log;
  if (resolve(decoded->logPath, log).ok()) {
    if (const std::string refusal = records::logRefusal(drive_, log); !refusal.empty()) {
      return Status::Error(storage::Code::Refused, "the lab's settings, version " +
                                                       std::to_string(remote.version) +
                                                       ", are not installed: " + refusal);
    }
  }
  // The settings file first: a kill before the memory of it is written leaves a file equal to
  // the server's, which the next round recognises instead of taking it for a save.
  if (!(status = storage::replaceFile(settings, remote.bytes, sys_)).ok()) return status;
  return writeSynced(synced, {remote.version, settingsDigest(remote.bytes)}, sys_);
}

Status Sync::reconcileSettings(Server& server, bool localMayHaveChanged) {
  fs::path settings, syncedPath;
  Status status = resolve(storage::kSettingsPath, settings);
  if (status.ok()) status = resolve(kSyncedPath, syncedPath);
  if (!status.ok()) return status;

  std::int64_t version = 0;
  if (!(status = server.fetchSettingsVersion(version)).ok()) return status;
  SyncedSettings synced;
  if (!(status = readSynced(syncedPath, synced, sys_)).ok()) return status;
  if (!localMayHaveChanged && version > 0 && version == synced.version) return Status::Ok();
  std::string local;
  status =
      storage::readFile(settings, local, storage::kSettingsLimit, storage::Links::Refuse, sys_);
  const bool missing = status.code() == storage::Code::NotFound;
  if (!status.ok() && !missing) return status;

  const bool savedHere = !missing && settingsDigest(local) != synced.digest;
  if (!missing && (savedHere || version == 0)) {
    Server::SettingsRow remote;
    if (version > 0) {
      // A kill between an install and the memory of it leaves the lab's own bytes here.
      if (!(status = server.fetchSettings(remote)).ok()) return status;
      if (remote.bytes == local)
        return writeSynced(syncedPath, {remote.version, settingsDigest(local)}, sys_);
    }
    const std::int64_t base = version == 0 ? 0 : synced.version;
    bool accepted = false;
    Server::SettingsRow now;
    if (!(status = server.pushSettings(options_.station, base, local, accepted, now)).ok()) {
      if (status.code() != storage::Code::Refused) return status;
      return Status::Error(storage::Code::Refused,
                           "the settings saved on this station are not "
                           "the lab's: " +
                               status.reason());
    }
    if (accepted) {
      tell("the settings saved on this station are the lab's version " +
           std::to_string(now.version));
      return writeSynced(syncedPath, {now.version, settingsDigest(local)}, sys_);
    }
    std::string keptAs;
    if (!(status = keepConflict(settings, local, keptAs)).ok()) return status;
    tell("the settings saved on this station, based on version " + std::to_string(base) +
         ", were refused: the lab has moved on to version " + std::to_string(now.version) +
         ", which is installed now; the station's save is kept as " + keptAs);
    return installSettings(now, local, false);
  }
  if (version > 0 && (missing || version != synced.version)) {
    Server::SettingsRow remote;
    if (!(status = server.fetchSettings(remote)).ok()) return status;
    return installSettings(remote, local, missing);
  }
  return Status::Ok();
}

Status Sync::round(std::unique_ptr<Server>& server) {
  Status status;
  if (!server) {
    if (!(status = Server::connect(options_.conninfo, server, options_.patience)).ok())
      return status;
    // A connection given back when idle is made again for the next line; only the first
    // since a start or a failure asks after the schema and everything on the drive.
    if (fresh_) {
      int version = 0;
      if (!(status = server->schemaVersion(version)).ok()) return status;
      if (version < latestSchemaVersion())
        return Status::Error("the server's schema is version " + std::to_string(version) +
                             ", this program needs " + std::to_string(latestSchemaVersion()) +
                             ": run turnstile-sync --init-schema --server ...");
      settingsDirty_ = linesDirty_ = localDirty_ = true;
    }
    if (options_.listen && !(status = server->listenForSettings()).ok()) return status;
    fresh_ = false;
  }
  // The round's lines and its reading of the settings, one transaction; a pooler hands the
  // station a server's process once a round.
  markAfterCommit_ = 0;
  server->beginRound();
  // The lines first: nothing about the settings holds them back.
  if (linesDirty_) {
    linesDirty_ = false;
    if (!(status = sendPending(*server)).ok()) return status;
  }
  if (settingsDirty_) {
    settingsDirty_ = false;
    const bool local = localDirty_;
    localDirty_ = false;
    status = reconcileSettings(*server, local);
    if (!status.ok()) localDirty_ = local;
    if (status.code() == storage::Code::Refused || status.code() == storage::Code::Busy) {
      // Sending the same again changes nothing; a busy row is tried at the next round.
      if (status.code() == storage::Code::Busy) settingsDirty_ = true;
      tellOnce(status.reason());
    } else if (!status.ok()) {
      return status;
    } else {
      lastRefusal_.clear();
    }
  }
  if (!(status = commitLines(*server)).ok() || !(status = server->endRound()).ok()) return status;
  // A notice that came in with a query's answer waits inside the library, not on the
  // socket, so poll() would never hear of it.
  bool heard = false;
  if (!(status = server->takeNotices(heard)).ok()) return status;
  noticeHeard_ = noticeHeard_ || heard;
  return Status::Ok();
}

int Sync::run() {
  fs::path windows;
  Status status = resolve("\\windows", windows);
  if (!status.ok()) {
    tell(status.reason());
    return 1;
  }
  FileDescriptor watcher(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watcher.get() < 0 ||
      inotify_add_watch(watcher.get(), windows.c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR) < 0) {
    tell("cannot watch " + windows.string() + ": " + std::strerror(errno));
    return 1;
  }
  const std::string linesName = lastComponent(storage::kKeptPath);
  const std::string settingsName = lastComponent(storage::kSettingsPath);

  std::unique_ptr<Server> server;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point never = Clock::time_point::max();
  Clock::time_point retryAt = Clock::now();  // never: nothing to do until something happens
  Clock::time_point settingsAt = never;      // the read after a burst of notices
  Clock::time_point lastNoticeRead = Clock::time_point::min();
  auto noticed = [&] {
    if (settingsAt != never) return;
    settingsAt = lastNoticeRead == Clock::time_point::min()
                     ? Clock::now()
                     : std::max(Clock::now(), lastNoticeRead + kNoticeFold);
  };
  Clock::time_point lastAnswer = Clock::now();
  const auto checkAfter = std::chrono::seconds(std::max(1, options_.checkAfter));
  std::string lastFailure;
  std::mt19937 random(std::random_device{}());
  // A random wait, so that stations that failed together do not come back together.
  auto randomWait = [&](int from, int to) {
    return std::chrono::milliseconds(
        std::uniform_int_distribution<long long>(from * 1000LL, to * 1000LL)(random));
  };
  auto lost = [&](const std::string& reason, Clock::duration after) {
    server.reset();
    fresh_ = true;
    settingsDirty_ = linesDirty_ = true;
    retryAt = Clock::now() + after;
    if (reason != lastFailure) tell(reason + "; trying again");
    lastFailure = reason;
  };
  // The next question after the settings' version, half a period early or late at random,
  // so that a district's stations spread their questions over the whole period.
  const auto period = std::chrono::milliseconds(std::max(1, options_.poll) * 1000LL);
  auto nextPoll = [&] {
    return Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<long long>(
                              period.count() / 2, period.count() * 3 / 2)(random));
  };
  Clock::time_point pollAt = options_.listen ? never : nextPoll();
  const auto releaseAfter = std::chrono::seconds(std::max(1, options_.releaseAfter));
  alignas(inotify_event) char events[16 * 1024];

  for (;;) {
    if (pollAt != never && Clock::now() >= pollAt) {
      pollAt = nextPoll();
      settingsDirty_ = true;
      if (retryAt == never) retryAt = Clock::now();
    }
    if (server && !options_.listen && retryAt == never && Clock::now() - lastAnswer >= releaseAfter)
      server.reset();  // idle: the server's process, or the pooler's slot, goes to others
    if (settingsAt != never && Clock::now() >= settingsAt) {
      settingsAt = never;
      lastNoticeRead = Clock::now();
      settingsDirty_ = true;
      if (retryAt == never) retryAt = Clock::now();
    }
    if (server && retryAt == never && Clock::now() - lastAnswer >= checkAfter) {
      if (Status checked = server->check(); !checked.ok()) {
        lost(checked.reason(), randomWait(0, 1));  // that link is gone; the server may not be
      } else {
        lastAnswer = Clock::now();
      }
    }
    if (retryAt != never && Clock::now() >= retryAt) {
      retryAt = never;
      status = round(server);
      if (!status.ok()) {
        lost(status.reason(), retryWait(random, !lastFailure.empty()));
      } else {
        if (!lastFailure.empty()) tell("in touch with the server again");
        lastFailure.clear();
        lastAnswer = Clock::now();
        if (settingsDirty_) retryAt = Clock::now() + std::chrono::seconds(5);  // a busy row
      }
    }
    if (noticeHeard_) {
      noticeHeard_ = false;
      noticed();
    }

    pollfd fds[2] = {{watcher.get(), POLLIN, 0}, {server ? server->socket() : -1, POLLIN, 0}};
    Clock::time_point wakeAt = std::min({retryAt, settingsAt, pollAt});
    if (server) wakeAt = std::min(wakeAt, lastAnswer + checkAfter);
    if (server && !options_.listen) wakeAt = std::min(wakeAt, lastAnswer + releaseAfter);
    int timeout = -1;
    if (wakeAt != never) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      tell(std::string("poll: ") + std::strerror(errno));
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      for (;;) {
        const ssize_t n = ::read(watcher.get(), events, sizeof events);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->mask & IN_IGNORED) {
            tell(windows.string() + " is gone");
            return 1;
          }
          const std::string name = event->len ? lowered(event->name) : "";
          if (name == linesName) linesDirty_ = true;
          if (name == settingsName) settingsDirty_ = localDirty_ = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      // Work waits for the next try while the server is away; otherwise it starts now.
      if ((linesDirty_ || settingsDirty_) && retryAt == never) retryAt = Clock::now();
    }
    if (server && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      bool heard = false;
      if (Status taken = server->takeNotices(heard); !taken.ok()) {
        // Gone while idle, as every station's connection is when the server restarts: back
        // at a random moment of the next few seconds, not all at once.
        lost(taken.reason(), randomWait(0, kLongestReturn));
      } else {
        lastAnswer = Clock::now();
        if (heard) noticed();
      }
    }
  }
}

}  // namespace lab
