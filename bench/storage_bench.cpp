// SPDX-License-Identifier: GPL-3.0-or-later
// The storage layer against its baselines, measured in the same run: the durable save and the
// append against the same system calls made bare on the same bytes, taken in turn; a large
// store or folder against a small one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "records/records.h"
#include "storage/drive.h"
#include "storage/durable.h"
#include "storage/kept_lines.h"
#include "storage/password.h"
#include "storage/settings_file.h"
#include "storage/usage_log.h"
#include "testing/settings_fixtures.h"
#include "testing/temp_folder.h"

namespace {

using testsupport::TempFolder;

// A 100-user table whose passwords are stored hashed already, so that no hashing is timed.
const storage::Settings& hundredUsers() {
  static const storage::Settings settings =
      storage::testing::perUserSettings(storage::kMaxUsers, *storage::storePassword("pw"));
  return settings;
}

const std::string& hundredUserBytes() {
  static const std::string bytes = storage::encodeSettings(hundredUsers()).bytes;
  return bytes;
}

void BM_DecodeEncode100Users(benchmark::State& state) {
  const std::string& bytes = hundredUserBytes();
  for (auto _ : state) {
    auto settings = storage::decodeForMain(bytes);
    storage::Encoding encoding = storage::encodeSettings(*settings);
    benchmark::DoNotOptimize(encoding.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeEncode100Users);

void BM_Decode100Users(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(storage::decodeForMain(hundredUserBytes()));
}
BENCHMARK(BM_Decode100Users);

void BM_Encode100Users(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(storage::encodeSettings(hundredUsers()).bytes);
}
BENCHMARK(BM_Encode100Users);

struct NothingToPrepare {
  void operator()() const {}
};

// Runs `ours` and `bare` in turn, so that both see the same disk and the same load; the
// time is ours, with the bare time and the ratio as counters. `prepare` runs untimed before
// each pair.
template <typename Ours, typename Bare, typename Prepare = NothingToPrepare>
void paired(benchmark::State& state, Ours ours, Bare bare, Prepare prepare = {}) {
  using Clock = std::chrono::steady_clock;
  double oursTotal = 0, bareTotal = 0;
  for (auto _ : state) {
    prepare();
    const auto t0 = Clock::now();
    const bool oursOk = ours();
    const auto t1 = Clock::now();
    const bool bareOk = bare();
    const auto t2 = Clock::now();
    if (!oursOk || !bareOk) state.SkipWithError("a write failed");
    const double oursTime = std::chrono::duration<double>(t1 - t0).count();
    oursTotal += oursTime;
    bareTotal += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(oursTime);
  }
  state.counters["bare_us"] = benchmark::Counter(bareTotal * 1e6 / state.iterations());
  state.counters["ratio"] = benchmark::Counter(bareTotal > 0 ? oursTotal / bareTotal : 0);
}

// The durable save against write, fsync, rename and the folder's fsync made bare, on the same
// bytes (the encoding is not timed).
void BM_DurableSaveVsBare(benchmark::State& state) {
  testsupport::TempFolder dir;
  const auto file = dir / "data.dat";
  const auto bareFile = dir / "bare.dat";
  const auto temp = dir / "bare.tmp";
  const std::string& bytes = hundredUserBytes();
  auto ours = [&] { return storage::replaceFile(file, bytes, storage::realSys()).ok(); };
  auto bare = [&] {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), bareFile.c_str()) == 0;
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    ok = ok && ::fsync(folder) == 0;
    return ::close(folder) == 0 && ok;
  };
  paired(state, ours, bare);
}
BENCHMARK(BM_DurableSaveVsBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr std::string_view kLoginLine =
    "Name: ann                               Logged In: 09:15 03-14-1996";

// The baseline of an append: open, one write, fdatasync, close.
bool bareAppend(const std::filesystem::path& log, const std::string& record) {
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ok = ok && ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// A folder holding `count` empty files.
void fillFolder(const std::filesystem::path& folder, int count) {
  for (int i = 0; i < count; ++i) {
    const int fd = ::open((folder / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) ::close(fd);
  }
}

// One log line against a bare open, write, fdatasync and close.
void BM_AppendVsBare(benchmark::State& state) {
  testsupport::TempFolder dir;
  const auto log = dir / "LOG.TXT";
  const auto bareLog = dir / "BARE.TXT";
  const std::string line(kLoginLine);
  const std::string record = "\"" + line + "\"\r\n";
  auto ours = [&] { return storage::appendLine(log, line).ok(); };
  auto bare = [&] { return bareAppend(bareLog, record); };
  paired(state, ours, bare);
}
BENCHMARK(BM_AppendVsBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A log-in's line as the station records it, with the look at its kept lines on the way,
// against the same bare calls.
void BM_RecordVsBare(benchmark::State& state) {
  testsupport::TempFolder dir;
  records::Records records{storage::Drive(dir.path()), [](std::string_view) {}};
  if (!records.open().ok()) state.SkipWithError("no drive");
  const auto bareLog = dir / "BARE.TXT";
  const std::string line(kLoginLine);
  const std::string record = "\"" + line + "\"\r\n";
  auto ours = [&] { return records.record("\\LOG.TXT", line).ok(); };
  auto bare = [&] { return bareAppend(bareLog, record); };
  paired(state, ours, bare);
}
BENCHMARK(BM_RecordVsBare)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The durable save in a folder of 100,000 files against the same save in a folder of 10: a
// save must not look at the folder's other files.
void BM_SaveIn100000FilesVs10(benchmark::State& state) {
  testsupport::TempFolder big, small;
  fillFolder(big.path(), 100000);
  fillFolder(small.path(), 10);
  const std::string& bytes = hundredUserBytes();
  auto inBig = [&] {
    return storage::replaceFile(big / "data.dat", bytes, storage::realSys()).ok();
  };
  auto inSmall = [&] {
    return storage::replaceFile(small / "data.dat", bytes, storage::realSys()).ok();
  };
  paired(state, inBig, inSmall);
}
BENCHMARK(BM_SaveIn100000FilesVs10)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A station's drive and its records, silent: a warning fails the figure, as it tells of a
// fault in what is timed.
class Station {
 public:
  // The first warning, or what could not be prepared; empty while all is well.
  const std::string& fault() const { return fault_; }

 protected:
  std::unique_ptr<records::Records> openRecords() {
    auto records = std::make_unique<records::Records>(
        storage::Drive(dir_.path()), [this](std::string_view line) { fail(line); });
    if (auto opened = records->open(); !opened.ok()) fail(opened.reason());
    return records;
  }

  void fail(std::string_view why) {
    if (fault_.empty()) fault_ = why;
  }

  TempFolder dir_;
  std::string fault_;
};

// A station in lab mode whose store holds `kept` lines that the log has and the server waits
// for (sent.dat 0, logged.dat the last number, the log ending with them, as the start checks).
// Each record adds a line; the drive's files are written afresh every kRefresh records,
// untimed, so that the count stays near `kept`. The store is read by one untimed record
// after each open().
class LabStation : public Station {
 public:
  static constexpr int kRefresh = 16;
  static constexpr std::string_view kLog = "\\logs\\log.txt";

  explicit LabStation(long long kept) : kept_(kept) {
    for (long long seq = 1; seq <= kept; ++seq) {
      lines_ += storage::encodeKept({seq, std::string(kLoginLine)});
      log_ += "\"" + std::string(kLoginLine) + "\"\r\n";
    }
    refresh();
  }

  void prepare() {
    if (recorded_ >= kRefresh) refresh();
  }

  bool record() {
    ++recorded_;
    return records_->record(kLog, kLoginLine).ok() && fault_.empty();
  }

 private:
  void refresh() {
    records_.reset();  // gives the drive's lock up
    const auto windows = dir_ / "windows";
    const auto logs = dir_ / "logs";
    std::filesystem::create_directories(windows);
    std::filesystem::create_directories(logs);
    auto write = [&](const std::filesystem::path& file, std::string_view bytes) {
      if (auto saved = storage::replaceFile(file, bytes, storage::realSys()); !saved.ok())
        fail(saved.reason());
    };
    write(windows / "sent.dat", "0\r\n");
    write(windows / "logged.dat", std::to_string(kept_) + "\r\n");
    write(windows / "lines.dat", lines_);
    write(logs / "log.txt", log_);
    records_ = openRecords();
    record();
    recorded_ = 0;
  }

  long long kept_;
  std::string lines_;
  std::string log_;
  std::unique_ptr<records::Records> records_;
  int recorded_ = 0;
};

// One usage line recorded while the store holds 100,000 lines waiting for the lab's server,
// against the same with 10 waiting: a record must not go through the lines already logged.
void BM_RecordWith100000KeptVs10(benchmark::State& state) {
  LabStation big(100000), small(10);
  auto ours = [&] { return big.record(); };
  auto baseline = [&] { return small.record(); };
  auto prepare = [&] {
    big.prepare();
    small.prepare();
  };
  const std::string fault = big.fault().empty() ? small.fault() : big.fault();
  if (!fault.empty()) state.SkipWithError(fault.c_str());
  paired(state, ours, baseline, prepare);
}
BENCHMARK(BM_RecordWith100000KeptVs10)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A station whose log folder `logs` holds LOG.TXT among `others` empty files, recorded to as
// \LOGS\log.txt: no component as the disk spells it. Nothing is kept, so the line goes
// straight to the log; the first record, untimed, finds the log's host path.
class CaseBlindStation : public Station {
 public:
  explicit CaseBlindStation(int others) {
    const auto logs = dir_ / "logs";
    std::filesystem::create_directory(logs);
    fillFolder(logs, others);
    const int fd = ::open((logs / "LOG.TXT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::close(fd) != 0) fail("cannot create the log");
    records_ = openRecords();
    record();
  }

  bool record() { return records_->record("\\LOGS\\log.txt", kLoginLine).ok() && fault_.empty(); }

 private:
  std::unique_ptr<records::Records> records_;
};

// An append through a path in another letter case than the disk's, in a folder of 100,000
// files against one of 10: the folder must not be listed at every line.
void BM_CaseBlindAppendIn100000FilesVs10(benchmark::State& state) {
  CaseBlindStation big(100000), small(10);
  const std::string fault = big.fault().empty() ? small.fault() : big.fault();
  if (!fault.empty()) state.SkipWithError(fault.c_str());
  auto ours = [&] { return big.record(); };
  auto baseline = [&] { return small.record(); };
  paired(state, ours, baseline);
}
BENCHMARK(BM_CaseBlindAppendIn100000FilesVs10)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PasswordCheck(benchmark::State& state) {
  const std::string stored = *storage::storePassword("correct horse");
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::checkPassword("correct horse", stored));
  }
}
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
