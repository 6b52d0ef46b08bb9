// SPDX-License-Identifier: GPL-3.0-or-later
// The storage layer against its baselines, measured in the same run: the durable save and the
// append against the same system calls made bare on the same bytes, taken in turn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "records/records.h"
#include "storage/durable.h"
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

// Runs `ours` and `bare` in turn, so that both see the same disk and the same load; the
// time is ours, with the bare time and the ratio as counters.
template <typename Ours, typename Bare>
void paired(benchmark::State& state, Ours ours, Bare bare) {
  using Clock = std::chrono::steady_clock;
  double oursTotal = 0, bareTotal = 0;
  for (auto _ : state) {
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

// The baseline of an append: open, one write, fdatasync, close.
bool bareAppend(const std::filesystem::path& log, const std::string& record) {
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ok = ok && ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// A folder holding `count` empty files.
void fillFolder(const testsupport::TempFolder& folder, int count) {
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
  const std::string line = "Name: ann                               Logged In: 09:15 03-14-1996";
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
  records::Records records{platform::Drive(dir.path()), [](std::string_view) {}};
  if (!records.open().ok()) state.SkipWithError("no drive");
  const auto bareLog = dir / "BARE.TXT";
  const std::string line = "Name: ann                               Logged In: 09:15 03-14-1996";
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
  fillFolder(big, 100000);
  fillFolder(small, 10);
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

void BM_PasswordCheck(benchmark::State& state) {
  const std::string stored = *storage::storePassword("correct horse");
  for (auto _ : state) {
    benchmark::DoNotOptimize(storage::checkPassword("correct horse", stored));
  }
}
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
