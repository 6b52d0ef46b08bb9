// SPDX-License-Identifier: GPL-3.0-or-later
// Three stations' syncs in a network namespace of their own, the lab's server outside it over
// TCP, and a split between them while lines are written: packets dropped both ways, a peer
// frozen (the kernel still acknowledging), a batch's COMMIT cut off. After the heal every
// line is on the server once, and the time it took to get there is the catch-up. The pooler
// cases put a PgBouncer in transaction mode beside the server, as a district has it, so the
// split is between the stations and the pooler.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "storage/kept_lines.h"
#include "storage/usage_log.h"
#include "testing/temp_folder.h"
#include "tests/lab/lab_server.h"
#include "tests/lab/split_network.h"
#include "tests/lab/split_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using labtest::TestDatabase;
using splittest::Child;
using splittest::Network;
using testsupport::readBytes;
using testsupport::TempFolder;

constexpr int kStations = 3;
constexpr int kServerPort = 5432;
constexpr int kProxyPort = 6432;
constexpr int kPoolerPort = 6433;
// What the sync's own waits bound once the link is back: a connect timeout of 10 s and a
// backoff capped at 10 s, and the sending. Its figure (within 15 s here) is printed; the test
// holds it only to what those waits allow with room for a loaded machine, since the old
// sync's 47 s and more, or never, is the fault it keeps out.
constexpr auto kCatchUpBound = 30s;
constexpr auto kCatchUpLimit = 240s;

// The deadlines the syncs run with: short, so that a trouble is noticed well inside it.
const std::vector<std::string> kTimings = {"--answer-within", "5", "--check-after", "15"};

enum class Trouble { Drop, Freeze, CutAnswer, CutCommit };
enum class Route { Direct, Pooler };

struct Case {
  const char* name;
  Trouble trouble;
  std::chrono::seconds lasting;
  int pending;  // lines on each station before its sync starts
  Route route = Route::Direct;
};

const Case kCases[] = {
    {"dropped", Trouble::Drop, 180s, 50},
    {"frozen", Trouble::Freeze, 180s, 50},
    // A backlog of several commits for each station (ten batches of a thousand each), so
    // that others are in flight too when one is cut.
    {"commit_answer_lost", Trouble::CutAnswer, 60s, 25000},
    {"commit_lost", Trouble::CutCommit, 60s, 25000},
    // Two minutes still back a dead connection's retransmissions off past a minute and a half.
    {"pooler_dropped", Trouble::Drop, 120s, 50, Route::Pooler},
    {"pooler_commit_lost", Trouble::CutCommit, 60s, 25000, Route::Pooler},
};

template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// A server of one test, the PostgreSQL server or the pooler before it, on the Unix socket in
// its folder and on TCP at `address`: started by `script` (pg_server or pooler_server) with
// `before` between the folder and the address.
class TcpServer {
 public:
  TcpServer(const char* script, const std::string& folder, const std::string& before,
            const std::string& address, int port)
      : script_(script), folder_(folder) {
    control("stop");  // a killed run's
    if (!control("start", before + " --listen " + address + ":" + std::to_string(port)))
      throw std::runtime_error(std::string("cannot start ") + script + " in " + folder_);
  }
  ~TcpServer() { control("stop"); }
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;
  const std::string& folder() const { return folder_; }

 private:
  bool control(const std::string& command, const std::string& options = "") {
    return std::system(
               (script_ + " " + command + " " + folder_ + options + " >/dev/null").c_str()) == 0;
  }
  std::string script_;
  std::string folder_;
};

std::string usageLine(long long k) {
  const long long minute = 8 * 60 + k;
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02lld:%02lld", minute / 60 % 24, minute % 60);
  return k % 2 ? storage::loginLine(1.1, "pat", clock, "03-01-2027")
               : storage::logoutLine(1.1, "pat", clock, "03-01-2027", "1");
}

struct Station {
  explicit Station(int index) : name("station-" + std::to_string(index)) {
    fs::create_directories(file(""));
  }
  fs::path file(const std::string& leaf) const { return drive.path() / "windows" / leaf; }

  // The lines a station keeps before its sync first runs, in one write.
  void keep(int count) {
    std::vector<storage::KeptLine> lines;
    for (int i = 0; i < count; ++i) lines.push_back({++last, usageLine(last)});
    ASSERT_TRUE(storage::replaceKept(file("lines.dat"), lines, storage::realSys()).ok());
  }
  // One more line, appended as the station's program appends it.
  void write() {
    const long long seq = last + 1;
    ASSERT_TRUE(
        storage::appendKept(file("lines.dat"), {seq, usageLine(seq)}, storage::realSys()).ok());
    last = seq;
  }

  // The lab's administrator adds the station, with the owner's connection on the server's
  // own machine; the sync proves its name with the key.
  void startSync(const Network& network, const std::string& owner, const std::string& conninfo,
                 const std::vector<std::string>& timings) {
    const fs::path key = errors.path() / "station.key";
    Child add({SYNC_PROGRAM, "--add-station", name, "--key-file", key.string(), "--server", owner},
              errors.path() / "add.err");
    ASSERT_EQ(add.wait(), 0) << readBytes(errors.path() / "add.err");
    std::vector<std::string> command = {SYNC_PROGRAM, "--drive",    drive.path().string(),
                                        "--server",   conninfo,     "--station",
                                        name,         "--key-file", key.string()};
    command.insert(command.end(), timings.begin(), timings.end());
    sync = std::make_unique<Child>(network.inside(command), errors.path() / "sync.err");
  }
  std::string told() const { return readBytes(errors.path() / "sync.err"); }

  std::string name;
  TempFolder drive{"split-station"};
  TempFolder errors{"split-station-err"};
  std::unique_ptr<Child> sync;
  std::atomic<long long> last{0};  // the number of the newest line written
};

// How the server's rows of a station stand against the station's own lines.
struct Tally {
  size_t lines = 0;
  size_t missing = 0;
  size_t twice = 0;
  size_t otherText = 0;
  size_t unknown = 0;  // rows of numbers the station never wrote
};

Tally tally(pqxx::connection& db, const Station& station) {
  std::vector<storage::KeptLine> kept;
  EXPECT_TRUE(storage::readKept(station.file("lines.dat"), kept).ok());
  std::map<long long, std::string> lines;
  for (auto& line : kept) lines[line.seq] = line.text;
  std::map<long long, int> seen;
  Tally result;
  result.lines = lines.size();
  pqxx::nontransaction tx(db);
  for (const auto& row :
       tx.exec_params("SELECT seq, line FROM events WHERE station = $1", station.name)) {
    const long long seq = row[0].as<long long>();
    if (++seen[seq] == 2) ++result.twice;
    const auto line = lines.find(seq);
    if (line == lines.end()) {
      ++result.unknown;
    } else if (line->second != row[1].as<std::string>()) {
      ++result.otherText;
    }
  }
  for (const auto& [seq, text] : lines)
    if (!seen.count(seq)) ++result.missing;
  return result;
}

// Whether the server holds as many lines of each station as it wrote.
bool serverHoldsAll(pqxx::connection& db, const std::vector<std::unique_ptr<Station>>& all) {
  pqxx::nontransaction tx(db);
  std::map<std::string, long long> counts;
  for (const auto& row : tx.exec("SELECT station, count(DISTINCT seq) FROM events GROUP BY 1"))
    counts[row[0].as<std::string>()] = row[1].as<long long>();
  return std::all_of(all.begin(), all.end(),
                     [&](const auto& s) { return counts[s->name] >= s->last; });
}

class LabSplit : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    // The drives' fsyncs are nothing this test is about.
    if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    for (const char* tool : {"ip", "nft"})
      ASSERT_EQ(splittest::shell(std::string("command -v ") + tool), 0)
          << tool << " is missing: scripts/setup-deps installs iproute2 and nftables";
    if (const std::string reason = splittest::networkUnavailable(); !reason.empty())
      GTEST_SKIP() << "no network split on this machine: " << reason;
  }
};

TEST_P(LabSplit, EveryLineOnceAndCaughtUpAfterTheHeal) {
  const int index = static_cast<int>(GetParam());
  const Case& c = kCases[index];
  Network network(index);
  const std::string host = network.hostAddress();
  const std::string folder =
      "/tmp/turnstile-split-" + std::to_string(::getpid()) + "-" + std::to_string(index);
  TcpServer server(PG_SERVER_SCRIPT, folder, "", host, kServerPort);
  TestDatabase db(server.folder());
  // The pooler reaches the server on its Unix socket: nothing of the split is between them.
  std::unique_ptr<TcpServer> pooler;
  if (c.route == Route::Pooler)
    pooler = std::make_unique<TcpServer>(POOLER_SCRIPT, folder + "p", " " + server.folder(), host,
                                         kPoolerPort);

  std::unique_ptr<Child> proxy;
  int port = pooler ? kPoolerPort : kServerPort;
  if (c.trouble != Trouble::Drop) {
    std::vector<std::string> command = {SPLIT_PROXY, "--listen",
                                        host + ":" + std::to_string(kProxyPort), "--to",
                                        host + ":" + std::to_string(port)};
    if (c.trouble == Trouble::CutAnswer || c.trouble == Trouble::CutCommit)
      command.insert(command.end(),
                     {"--cut", c.trouble == Trouble::CutAnswer ? "answer" : "commit", "--at", "4"});
    proxy = std::make_unique<Child>(command, fs::path(server.folder()) / "proxy.err", true);
    ASSERT_EQ(proxy->readLine(10s), "listening");
    port = kProxyPort;
  }
  // The proxy reads the stream, so it travels in the clear.
  const std::string conninfo = "host=" + host + " port=" + std::to_string(port) +
                               " dbname=" + db.name() +
                               " user=turnstile sslmode=disable gssencmode=disable";

  std::vector<std::unique_ptr<Station>> all;
  for (int i = 0; i < kStations; ++i) {
    all.push_back(std::make_unique<Station>(i));
    ASSERT_NO_FATAL_FAILURE(all.back()->keep(c.pending));
  }
  for (auto& station : all)
    ASSERT_NO_FATAL_FAILURE(station->startSync(network, db.conninfo(), conninfo, kTimings));
  pqxx::connection watcher(labtest::conninfoFor(server.folder(), db.name()));
  auto toldByAll = [&] {
    std::string text;
    for (const auto& station : all) text += station->name + " told:\n" + station->told();
    return text;
  };

  // The trouble starts.
  if (c.trouble == Trouble::CutAnswer || c.trouble == Trouble::CutCommit) {
    ASSERT_EQ(proxy->readLine(120s), "cut") << "no batch's COMMIT went by\n" << toldByAll();
    network.drop();
    ASSERT_TRUE(proxy->writeLine("go"));
  } else {
    ASSERT_TRUE(eventually([&] { return serverHoldsAll(watcher, all); }, 60s))
        << "the lines before the trouble did not arrive\n"
        << toldByAll();
    if (c.trouble == Trouble::Drop) {
      network.drop();
    } else {
      ASSERT_TRUE(proxy->signal(SIGSTOP));
    }
  }
  std::vector<size_t> toldBefore;
  for (const auto& station : all) toldBefore.push_back(station->told().size());

  // A line at every station each second while it lasts; when each sync first tells of the
  // trouble.
  const auto troubleFrom = Clock::now();
  const auto healAt = troubleFrom + c.lasting;
  std::vector<double> noticed(all.size(), -1);
  while (Clock::now() < healAt) {
    for (size_t i = 0; i < all.size(); ++i) {
      all[i]->write();
      if (noticed[i] < 0 && all[i]->told().size() > toldBefore[i])
        noticed[i] = std::chrono::duration<double>(Clock::now() - troubleFrom).count();
    }
    std::this_thread::sleep_for(1s);
  }
  for (size_t i = 0; i < all.size(); ++i)
    std::printf("%s %s: the sync told of the trouble %s\n", c.name, all[i]->name.c_str(),
                noticed[i] < 0
                    ? "not while it lasted"
                    : ("after " + std::to_string(std::lround(noticed[i])) + " s").c_str());
  if (c.trouble == Trouble::Freeze)
    ASSERT_TRUE(proxy->signal(SIGCONT));
  else
    network.heal();
  const auto healed = Clock::now();

  const bool caughtUp = eventually([&] { return serverHoldsAll(watcher, all); }, kCatchUpLimit);
  const double catchUp = std::chrono::duration<double>(Clock::now() - healed).count();
  std::printf("%s: the trouble lasted %lld s, catch-up %s %.1f s\n", c.name,
              static_cast<long long>(c.lasting.count()), caughtUp ? "in" : "not within", catchUp);
  RecordProperty("catch_up_seconds", caughtUp ? std::to_string(catchUp) : "none");

  for (size_t i = 0; i < all.size(); ++i) {
    const Station& station = *all[i];
    SCOPED_TRACE(station.name);
    const Tally t = tally(watcher, station);
    std::printf(
        "%s %s: %zu lines on the drive; on the server missing %zu, twice %zu, other text "
        "%zu, unknown %zu\n",
        c.name, station.name.c_str(), t.lines, t.missing, t.twice, t.otherText, t.unknown);
    EXPECT_EQ(t.lines, static_cast<size_t>(station.last.load()));
    EXPECT_EQ(t.missing, 0u);
    EXPECT_EQ(t.twice, 0u);
    EXPECT_EQ(t.otherText, 0u);
    EXPECT_EQ(t.unknown, 0u);
    // Only the sync's own deadline can tell a frozen peer from a quiet one.
    if (c.trouble == Trouble::Freeze) {
      EXPECT_GE(noticed[i], 0) << "the frozen server went unnoticed for " << c.lasting.count()
                               << " s";
    }
  }
  EXPECT_TRUE(caughtUp) << "not every line reached the server within " << kCatchUpLimit.count()
                        << " s of the heal";
  EXPECT_LE(catchUp, std::chrono::duration<double>(kCatchUpBound).count());
  if (HasFailure()) {
    std::printf("%s", toldByAll().c_str());
    if (pooler)
      std::printf("the pooler's log:\n%s",
                  readBytes(fs::path(pooler->folder()) / "pgbouncer.log").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Split, LabSplit, ::testing::Range<size_t>(0, std::size(kCases)),
                         [](const auto& info) { return std::string(kCases[info.param].name); });

}  // namespace
