// SPDX-License-Identifier: GPL-3.0-or-later
// Simulated stations: many in one process, each with its own lab::Server connection while it
// works, so that the server and the pooler see what a sync sends (the same functions and
// statements, the jittered poll, the sync's retry wait). What is not there: a drive, its
// files and inotify; a station's lines are held in memory here. Each lab::Server keeps a
// thread for its deadline and a descriptor, and one process has only so many, so a simulated
// station gives its connection back after every round and logs in anew at the next: more
// log-ins at the pooler than its sync would make. The log-ins a sync would make, one that
// holds its connection until --release-after idle seconds or a failure, are counted here.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <queue>
#include <random>
#include <thread>

#include "bench/lab_scale.h"
#include "lab/event_row.h"
#include "lab/server.h"
#include "lab/station_key.h"
#include "lab/sync.h"

namespace scale {

namespace {

using namespace std::chrono_literals;
constexpr std::size_t kBatch = 1000;

struct SimStation {
  lab::StationId id;
  std::mutex mutex;  // the lines written and the save: the writer's and the rounds'
  std::vector<std::string> lines;
  std::string save;
  std::atomic<std::int64_t> version{0};
  std::string bytes;
  // The rounds' alone (one round of a station at a time):
  std::int64_t sent = 0;
  Clock::time_point nextPoll, retryAt;
  Clock::time_point heldUntil = Clock::time_point::min();  // the sync's connection, were it one
  bool failing = false;                                    // its last round failed
  bool started = false;
  // Under the fleet's lock:
  Clock::time_point wakeAt = Clock::time_point::max();
  bool busy = false;   // a round runs
  bool again = false;  // woken while it ran
};

class Simulated : public Fleet {
 public:
  Simulated(const Settings& settings, const Lab& lab)
      : settings_(settings), lab_(lab), stations_(settings.stations) {
    std::vector<Station> added;
    for (int i = 0; i < settings.stations; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "s%05d", i);
      stations_[i].id = {name, lab::newKey()};
      added.push_back({name, stations_[i].id.key});
    }
    addStations(lab.adminConninfo, added);
  }
  ~Simulated() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  // Stations come up at random moments of the first poll period, as a district's do in
  // the morning, not all in one second.
  void start() override {
    std::mt19937 random(1);
    const auto now = Clock::now();
    for (int i = 0; i < settings_.stations; ++i)
      schedule(i, now + std::chrono::milliseconds(random() % (settings_.poll * 1000)));
    for (int i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { work(); });
    const auto end = Clock::now() + std::chrono::seconds(settings_.poll) + 300s;
    while (started_ < settings_.stations) {
      if (Clock::now() > end) die("simulated stations never all came up");
      nap(50ms);
    }
  }

  void addLine(int station, std::int64_t seq, const std::string& line) override {
    SimStation& s = stations_[station];
    {
      std::lock_guard lock(s.mutex);
      if (static_cast<std::int64_t>(s.lines.size()) + 1 != seq) die("lines out of order");
      s.lines.push_back(line);
    }
    schedule(station, Clock::now());
  }

  void save(const std::string& bytes) override {
    {
      std::lock_guard lock(stations_[0].mutex);
      stations_[0].save = bytes;
    }
    schedule(0, Clock::now());
  }

  int holding(const std::string& bytes) override {
    const std::int64_t target = target_.load();
    if (target == 0 || bytes != savedBytes_) return 0;
    int count = 0;
    for (const SimStation& s : stations_) count += s.version.load() >= target;
    return count;
  }

  std::optional<double> idleWakeups() override { return std::nullopt; }

  std::optional<std::vector<double>> logIns() override {
    std::lock_guard lock(notesMutex_);
    return logIns_;
  }

  std::optional<std::vector<double>> lateness(double from, double to) override {
    std::lock_guard lock(notesMutex_);
    std::vector<double> result;
    for (const Late& late : late_)
      if (late.due >= from && late.due < to) result.push_back(late.by);
    return result;
  }

 private:
  struct Wake {
    Clock::time_point at;
    int station;
    bool operator>(const Wake& other) const { return at > other.at; }
  };

  // One wake queued per station, the earliest; later ones in the queue are stale.
  void schedule(int station, Clock::time_point at) {
    {
      std::lock_guard lock(mutex_);
      SimStation& s = stations_[station];
      if (at >= s.wakeAt) return;
      s.wakeAt = at;
      queue_.push({at, station});
    }
    wake_.notify_one();
  }

  void work() {
    std::mt19937 random(std::random_device{}());
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const Wake next = queue_.top();
      if (next.at > Clock::now()) {
        wake_.wait_until(lock, next.at);
        continue;
      }
      queue_.pop();
      SimStation& s = stations_[next.station];
      if (next.at != s.wakeAt) continue;
      s.wakeAt = Clock::time_point::max();
      if (s.busy) {
        s.again = true;  // the round running now looks again at what came meanwhile
        continue;
      }
      s.busy = true;
      lock.unlock();
      {
        const double by = std::chrono::duration<double>(Clock::now() - next.at).count();
        std::lock_guard notes(notesMutex_);
        late_.push_back({wallSeconds() - by, static_cast<float>(by)});
      }
      Clock::time_point following = step(s, random);
      lock.lock();
      s.busy = false;
      if (s.again) following = Clock::now();
      s.again = false;
      if (following < s.wakeAt) {
        s.wakeAt = following;
        queue_.push({following, next.station});
        wake_.notify_one();
      }
    }
  }

  std::chrono::milliseconds jittered(double seconds, std::mt19937& random) {
    return std::chrono::milliseconds(static_cast<long long>(
        seconds * 1000 * std::uniform_real_distribution<double>(0.5, 1.5)(random)));
  }

  // What a sync does when woken: a round if there is work or the poll is due. Answers when
  // to wake next.
  Clock::time_point step(SimStation& s, std::mt19937& random) {
    const auto now = Clock::now();
    if (now < s.retryAt) return s.retryAt;
    std::vector<std::string> pending;
    std::string save;
    {
      std::lock_guard lock(s.mutex);
      pending.assign(s.lines.begin() + s.sent, s.lines.end());
      save = s.save;
    }
    const bool pollDue = !s.started || now >= s.nextPoll;
    if (pending.empty() && save.empty() && !pollDue) return s.nextPoll;
    if (now >= s.heldUntil) {
      std::lock_guard lock(notesMutex_);
      logIns_.push_back(wallSeconds());
    }
    const storage::Status status = round(s, pending, save);
    if (!status.ok()) {
      s.heldUntil = Clock::time_point::min();
      s.retryAt = Clock::now() + lab::retryWait(random, s.failing);  // the sync's own
      s.failing = true;
      return s.retryAt;
    }
    const auto done = Clock::now();
    s.failing = false;
    s.heldUntil = done + std::chrono::seconds(settings_.releaseAfter);
    if (pollDue) s.nextPoll = done + jittered(settings_.poll, random);
    if (!s.started) {
      s.started = true;
      ++started_;
    }
    return s.nextPoll;
  }

  // A sync's round: the lines in batches and the settings' version (their bytes only when it
  // is new) in one transaction, a backlog's committed every tenth batch; a save in its own.
  storage::Status round(SimStation& s, const std::vector<std::string>& pending,
                        const std::string& save) {
    std::unique_ptr<lab::Server> server;
    storage::Status status = lab::Server::connect(lab_.stationConninfo, server);
    if (!status.ok()) return status;
    server->beginRound();
    const std::int64_t before = s.sent;
    std::int64_t sent = before;  // the server's once committed
    auto commit = [&](storage::Status committed) {
      if (committed.ok()) s.sent = sent;
      return committed;
    };
    for (std::size_t from = 0; from < pending.size(); from += kBatch) {
      std::vector<lab::EventRow> rows;
      for (std::size_t i = from; i < std::min(pending.size(), from + kBatch); ++i)
        rows.push_back(lab::eventRow({before + 1 + static_cast<std::int64_t>(i), pending[i]}));
      std::int64_t differing = 0;
      if (!(status = server->sendEvents(s.id, rows, differing)).ok()) return status;
      if (differing > 0) die(s.id.name + ": the server holds other lines under its numbers");
      sent = rows.back().seq;
      if ((from / kBatch) % 10 == 9 && !(status = commit(server->commitRound())).ok())
        return status;
    }
    if (!save.empty()) {
      bool accepted = false;
      lab::Server::SettingsRow row;
      // It commits the lines before it.
      status = server->pushSettings(s.id, s.version.load(), save, accepted, row);
      if (!commit(status).ok()) return status;
      if (!accepted) die("the bench's save was refused");
      {
        std::lock_guard lock(s.mutex);
        s.save.clear();
      }
      savedBytes_ = row.bytes;
      target_ = row.version;
      s.bytes = row.bytes;
      s.version = row.version;
      return server->endRound();
    }
    std::int64_t version = 0;
    if (!(status = server->fetchSettingsVersion(version)).ok()) return status;
    lab::Server::SettingsRow row;
    if (version != s.version.load() && !(status = server->fetchSettings(row)).ok()) return status;
    if (!(status = commit(server->endRound())).ok()) return status;
    if (version != s.version.load()) {
      s.bytes = std::move(row.bytes);
      s.version = row.version;
    }
    return status;
  }

  Settings settings_;
  Lab lab_;
  std::vector<SimStation> stations_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Wake, std::vector<Wake>, std::greater<>> queue_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  std::atomic<int> started_{0};
  std::atomic<std::int64_t> target_{0};
  std::string savedBytes_;  // written before target_, read after it
  std::mutex notesMutex_;
  std::vector<double> logIns_;
  struct Late {
    double due;  // seconds since the epoch
    float by;    // seconds
  };
  std::vector<Late> late_;
};

}  // namespace

std::unique_ptr<Fleet> simulatedFleet(const Settings& settings, const Lab& lab) {
  return std::make_unique<Simulated>(settings, lab);
}

}  // namespace scale
