// SPDX-License-Identifier: GPL-3.0-or-later
// The fleet of real stations: a drive and a turnstile-sync process each. The bench writes the
// lines into each drive's lines.dat and saves the settings into station 0's data.dat, as
// Turnstile and its setup window do.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "bench/child.h"
#include "bench/lab_scale.h"
#include "lab/station_key.h"
#include "storage/durable.h"
#include "storage/kept_lines.h"

namespace scale {

namespace {

using namespace std::chrono_literals;

// A file that cannot be read counts as not holding the bytes.
bool holds(const fs::path& file, const std::string& bytes) {
  std::string now;
  return storage::readFile(file, now).ok() && now == bytes;
}

// The server's connection limits in lab_scale_setup.cpp count these syncs as kIdleStations; the
// two numbers have to stay equal.
constexpr int kIdleSyncs = 10;
constexpr auto kIdleWindow = 40s;

// drives_, names_ and syncs_ share one index: the district's stations come first, from 0 to
// stations - 1, then the idle syncs. start() launches the first group and idleWakeups() the
// second, so an idle sync's slot is empty until then.
class Processes : public Fleet {
 public:
  Processes(const Settings& settings, const Lab& lab) : settings_(settings), lab_(lab) {
    // /dev/shm is kept in memory, so thousands of small files do not wait for a disk. mkdtemp
    // writes the final name over the X's in place, which is why root_ is taken from pattern
    // afterwards.
    std::string pattern =
        (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
        "bench-lab-XXXXXX";
    if (!::mkdtemp(pattern.data())) die("no temporary folder");
    root_ = pattern;
    std::vector<Station> added;
    for (int i = 0; i < settings.stations + kIdleSyncs; ++i) {
      const bool idle = i >= settings.stations;
      char name[32];
      // With 100 stations, index 7 is named s00007 and index 103 idle-3.
      std::snprintf(name, sizeof name, idle ? "idle-%d" : "s%05d",
                    idle ? i - settings.stations : i);
      const fs::path drive = root_ / name;
      fs::create_directories(drive);
      std::string key;
      if (!lab::makeKeyFile(drive / "station.key", key).ok()) die("cannot make a key file");
      drives_.push_back(drive);
      names_.push_back(name);
      added.push_back({name, key});
    }
    // The server has to know the names and keys before a sync is launched, so all are added here,
    // the idle ones included.
    addStations(lab.adminConninfo, added);
    syncs_.resize(drives_.size());
  }
  ~Processes() override {
    // All are signalled before the first is destroyed, so they can shut down side by side. The
    // folder goes last, as the syncs work in it.
    for (const auto& sync : syncs_)
      if (sync) sync->signal(SIGTERM);
    syncs_.clear();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void start() override {
    for (int i = 0; i < settings_.stations; ++i) launch(i, true);
    // One deadline for the whole fleet, not for each station. The wait runs in order, and stations
    // that came up meanwhile pass at once.
    const auto end = Clock::now() + 120s;
    for (int i = 0; i < settings_.stations; ++i) {
      // The sync's sent.dat stands for its first round; on a timeout the message carries what the
      // sync wrote to sync.err.
      while (!fs::exists(windows(i) / "sent.dat")) {
        if (Clock::now() > end) die("turnstile-sync " + names_[i] + " never came up: " + told(i));
        nap(10ms);
      }
    }
  }

  void addLine(int station, std::int64_t seq, const std::string& line) override {
    if (!storage::appendKept(windows(station) / "lines.dat", {seq, line}, storage::realSys()).ok())
      die("cannot append to " + names_[station] + "'s lines.dat");
  }

  void save(const std::string& bytes) override {
    if (!storage::replaceFile(windows(0) / "data.dat", bytes, storage::realSys()).ok())
      die("cannot save the settings");
  }

  int holding(const std::string& bytes) override {
    int count = 0;
    // Idle syncs are left out, so the full count is settings_.stations.
    for (int i = 0; i < settings_.stations; ++i) count += holds(windows(i) / "data.dat", bytes);
    return count;
  }

  // Syncs with the program's own poll and release, each with a line sent, then left alone.
  std::optional<double> idleWakeups() override {
    // Launched without the bench's --poll and --release-after, so the figure reflects the
    // program's defaults.
    for (int i = settings_.stations; i < static_cast<int>(drives_.size()); ++i) launch(i, false);
    // Both waits below share these 60 seconds.
    const auto end = Clock::now() + 60s;
    for (int i = settings_.stations; i < static_cast<int>(drives_.size()); ++i) {
      while (!fs::exists(windows(i) / "sent.dat") && Clock::now() < end) nap(10ms);
      // The line is appended after sent.dat has appeared or the time is up; lines.dat lies in the
      // same windows folder, which the constructor does not create.
      addLine(i, 1, usageLine(1));
    }
    for (int i = settings_.stations; i < static_cast<int>(drives_.size()); ++i) {
      long long sent = 0;
      // The mark is read before the clock, so a line sent just at the deadline still counts.
      while ((!storage::readMark(windows(i) / "sent.dat", sent).ok() || sent < 1) &&
             Clock::now() < end)
        nap(10ms);
      if (sent < 1) die(names_[i] + " never sent its line: " + told(i));
    }
    // Work left over from sending the line should not fall into the measured window.
    nap(2s);
    long before = 0, after = 0;
    for (int i = settings_.stations; i < static_cast<int>(drives_.size()); ++i)
      before += syncs_[i]->switches();
    nap(kIdleWindow);
    for (int i = settings_.stations; i < static_cast<int>(drives_.size()); ++i)
      after += syncs_[i]->switches();
    // Per sync and per second: 800 switches more over 10 syncs and 40 s give 2.0. The cast comes
    // first, so no fraction is lost.
    return static_cast<double>(after - before) / kIdleSyncs /
           std::chrono::duration<double>(kIdleWindow).count();
  }

  std::optional<std::vector<double>> logIns() override { return std::nullopt; }
  std::optional<std::vector<double>> lateness(double, double) override { return std::nullopt; }

 private:
  fs::path windows(int station) const { return drives_[station] / "windows"; }
  std::string told(int station) const {
    std::string text;
    (void)storage::readFile(drives_[station] / "sync.err", text);
    return text;
  }

  void launch(int station, bool benchTiming) {
    // Each entry is one argument, so the connection string keeps its spaces without quoting.
    std::vector<std::string> args = {SYNC_PROGRAM,
                                     "--drive",
                                     drives_[station].string(),
                                     "--server",
                                     lab_.stationConninfo,
                                     "--station",
                                     names_[station],
                                     "--key-file",
                                     (drives_[station] / "station.key").string()};
    if (benchTiming) {
      args.insert(args.end(), {"--poll", std::to_string(settings_.poll), "--release-after",
                               std::to_string(settings_.releaseAfter)});
    }
    if (settings_.listen) args.push_back("--listen");
    // told() reads this sync.err back for the error messages.
    syncs_[station] = std::make_unique<bench::Child>(args, drives_[station] / "sync.err");
    if (!syncs_[station]->started()) die("cannot start " + args[0]);
  }

  Settings settings_;
  Lab lab_;
  fs::path root_;
  std::vector<fs::path> drives_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<bench::Child>> syncs_;
};

}  // namespace

std::unique_ptr<Fleet> processFleet(const Settings& settings, const Lab& lab) {
  return std::make_unique<Processes>(settings, lab);
}

}  // namespace scale
