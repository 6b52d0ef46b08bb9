// SPDX-License-Identifier: GPL-3.0-or-later
// The station's records: every usage line reaches the log in order, through the station's
// own store while the log cannot take it, and in lab mode until the server has it too.
#include "records/records.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "records/station_files.h"
#include "storage/kept_lines.h"
#include "testing/forwarding_sys.h"
#include "testing/temp_folder.h"

namespace records {
namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::writeBytes;

class RecordsTest : public ::testing::Test {
 protected:
  RecordsTest()
      : records(storage::Drive(drive.path()),
                [this](std::string_view line) { warnings.emplace_back(line); }) {
    EXPECT_TRUE(records.open().ok());
  }
  fs::path at(const char* relative) const { return drive.path() / relative; }
  std::string kept() const {
    return fs::exists(at("windows/lines.dat")) ? readBytes(at("windows/lines.dat")) : "(none)";
  }
  std::string log() const {
    return fs::exists(at("LOGS/LOG.TXT")) ? readBytes(at("LOGS/LOG.TXT")) : "(none)";
  }

  testsupport::TempFolder drive;
  std::vector<std::string> warnings;
  Records records;
};

constexpr const char* kLog = "\\LOGS\\LOG.TXT";

TEST_F(RecordsTest, ALineTheLogCannotTakeWaitsOnTheStationAndGoesFirst) {
  ASSERT_TRUE(records.record(kLog, "one").ok());
  ASSERT_TRUE(records.record(kLog, "two").ok());
  EXPECT_EQ(kept(), "1,\"one\"\r\n2,\"two\"\r\n");
  EXPECT_EQ(warnings.size(), 2u);

  fs::create_directories(at("LOGS"));
  ASSERT_TRUE(records.record(kLog, "three").ok());
  EXPECT_EQ(log(), "\"one\"\r\n\"two\"\r\n\"three\"\r\n");
  EXPECT_EQ(kept(), "(none)");
  EXPECT_EQ(readBytes(at("windows/logged.dat")), "3\r\n");

  // Once nothing waits, a line goes straight to the log and the numbering is not needed.
  ASSERT_TRUE(records.record(kLog, "four").ok());
  EXPECT_EQ(log(), "\"one\"\r\n\"two\"\r\n\"three\"\r\n\"four\"\r\n");
}

TEST_F(RecordsTest, KeptLinesReachTheLogAtTheNextStart) {
  ASSERT_TRUE(records.record(kLog, "one").ok());
  fs::create_directories(at("LOGS"));
  ASSERT_TRUE(records.flush(kLog).ok());
  EXPECT_EQ(log(), "\"one\"\r\n");
  EXPECT_EQ(kept(), "(none)");
  ASSERT_TRUE(records.flush(kLog).ok());
  EXPECT_EQ(log(), "\"one\"\r\n") << "never twice";
}

TEST_F(RecordsTest, ALineRecordedNowhereIsAnErrorWithBothReasons) {
  fs::create_directories(at("windows/lines.dat/blocked"));
  const Status s = records.record(kLog, "one");
  EXPECT_EQ(s.code(), Code::Failed);
  EXPECT_NE(s.reason().find("\\LOGS\\LOG.TXT"), std::string::npos) << s.reason();
  EXPECT_NE(s.reason().find("lines.dat"), std::string::npos) << s.reason();
  EXPECT_EQ(s.reason().find(drive.path().string()), std::string::npos)
      << "a person at the station reads drive paths: " << s.reason();
  EXPECT_EQ(log(), "(none)");
}

// While the log is away behind lines already kept, a line the store cannot take either is
// refused rather than put in the log out of order.
TEST_F(RecordsTest, LinesNeverReachTheLogOutOfOrder) {
  ASSERT_TRUE(records.record(kLog, "one").ok());
  fs::create_directories(at("LOGS"));
  ASSERT_TRUE(records.record(kLog, "two").ok());
  ASSERT_TRUE(records.record(kLog, "three").ok());
  EXPECT_EQ(log(), "\"one\"\r\n\"two\"\r\n\"three\"\r\n");
}

TEST_F(RecordsTest, InLabModeEveryLineIsNumberedAndKeptUntilTheServerHasIt) {
  fs::create_directories(at("LOGS"));
  writeBytes(at("windows/sent.dat"), "0\r\n");
  ASSERT_TRUE(records.record(kLog, "one").ok());
  ASSERT_TRUE(records.record(kLog, "two").ok());
  EXPECT_EQ(log(), "\"one\"\r\n\"two\"\r\n");
  EXPECT_EQ(kept(), "1,\"one\"\r\n2,\"two\"\r\n") << "the server has none yet";

  writeBytes(at("windows/sent.dat"), "1\r\n");  // as the sync acknowledges
  ASSERT_TRUE(records.record(kLog, "three").ok());
  EXPECT_EQ(kept(), "2,\"two\"\r\n3,\"three\"\r\n");

  writeBytes(at("windows/sent.dat"), "3\r\n");
  ASSERT_TRUE(records.flush(kLog).ok());
  EXPECT_EQ(kept(), "(none)");
  ASSERT_TRUE(records.record(kLog, "four").ok());
  EXPECT_EQ(kept(), "4,\"four\"\r\n") << "numbers are never used twice on a drive";
  EXPECT_EQ(log(), "\"one\"\r\n\"two\"\r\n\"three\"\r\n\"four\"\r\n");
}

TEST_F(RecordsTest, TheDriveIsForOneProgram) {
  Records second{storage::Drive(drive.path())};
  // fcntl locks belong to the process: another object of this one still gets it.
  EXPECT_TRUE(second.open().ok());
  EXPECT_TRUE(fs::exists(at("windows/turnstile.lock")));
}

TEST_F(RecordsTest, TheDriveAndItsWindowsFolderAreTheOwnersAlone) {
  const fs::path fresh = drive.path() / "fresh";
  Records other{storage::Drive(fresh)};
  ASSERT_TRUE(other.open().ok());
  for (const fs::path& folder : {fresh, fresh / "windows"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}

// A mark that cannot be read, or that would number past the largest number, leaves the kept
// lines as they are: none goes to the log twice, none is dropped, lab mode is not left
// silently. New lines go to the log alone, and the reason is told once.
TEST(RecordsMarks, AMarkOutOfStepKeepsEveryLineAndSaysWhyOnce) {
  struct Case {
    const char* name;
    const char* mark;   // the file under \windows
    std::string bytes;  // "(folder)" or the mark's bytes
  } cases[] = {
      {"logged.dat not a number", "logged.dat", "junk"},
      {"logged.dat too long", "logged.dat", std::string(100, '1')},
      {"logged.dat a folder", "logged.dat", "(folder)"},
      {"logged.dat nineteen digits", "logged.dat", "1000000000000000000\r\n"},
      {"logged.dat at the largest number", "logged.dat", "999999999999999999\r\n"},
      {"sent.dat not a number", "sent.dat", "junk"},
      {"sent.dat too long", "sent.dat", std::string(100, '1')},
      {"sent.dat a folder", "sent.dat", "(folder)"},
      {"sent.dat at the largest number", "sent.dat", "999999999999999999\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder drive;
    const fs::path windows = drive.path() / "windows";
    fs::create_directories(windows);
    fs::create_directories(drive.path() / "LOGS");
    const std::string kept = "1,\"one\"\r\n2,\"two\"\r\n";
    writeBytes(windows / "lines.dat", kept);
    if (std::string(c.mark) == "sent.dat") writeBytes(windows / "logged.dat", "0\r\n");
    const fs::path mark = windows / c.mark;
    if (c.bytes == "(folder)") {
      fs::create_directory(mark);
    } else {
      writeBytes(mark, c.bytes);
    }
    std::vector<std::string> warnings;
    Records records(storage::Drive(drive.path()),
                    [&warnings](std::string_view line) { warnings.emplace_back(line); });
    ASSERT_TRUE(records.open().ok());
    EXPECT_FALSE(records.flush(kLog).ok());
    ASSERT_TRUE(records.record(kLog, "three").ok());
    ASSERT_TRUE(records.record(kLog, "four").ok());

    EXPECT_EQ(readBytes(drive.path() / "LOGS" / "LOG.TXT"), "\"three\"\r\n\"four\"\r\n");
    EXPECT_EQ(readBytes(windows / "lines.dat"), kept) << "every kept line is still there";
    if (c.bytes != "(folder)") {
      EXPECT_EQ(readBytes(mark), c.bytes) << "the mark as it was";
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cannot read the kept lines"), std::string::npos) << warnings[0];
  }
}

// A mark out of step with the log, as an edit by hand or an old copy put back leaves it:
// what the log's end already holds is not appended again, and what the mark calls logged but
// the log lacks is not dropped. The log's exact contents after each.
TEST(RecordsMarks, AMarkOutOfStepWithTheLogPutsNoLineTwiceAndDropsNone) {
  const std::string one = "\"one\"\r\n", two = "\"two\"\r\n", three = "\"three\"\r\n";
  const std::string kept = "1,\"one\"\r\n2,\"two\"\r\n3,\"three\"\r\n";
  struct Case {
    const char* name;
    std::string log;     // before the start
    std::string logged;  // logged.dat
    std::string sent;    // sent.dat, or empty: not lab mode
    std::string logAfter;
    std::string keptAfter;  // "(none)" for no file
    const char* warns;      // a text the one warning holds, or nullptr for none
  } cases[] = {
      {"behind: all of them in the log", one + two + three, "0\r\n", "",
       one + two + three + "\"four\"\r\n", "(none)", "behind"},
      {"behind: the first two in the log", one + two, "0\r\n", "",
       one + two + three + "\"four\"\r\n", "(none)", "behind"},
      {"behind in lab mode", one + two + three, "0\r\n", "0\r\n",
       one + two + three + "\"four\"\r\n", kept + "4,\"four\"\r\n", "behind"},
      {"ahead: none of them in the log", "", "1000\r\n", "", "\"four\"\r\n", kept, "ahead"},
      {"ahead in lab mode", "", "1000\r\n", "1000\r\n", "\"four\"\r\n", kept + "1001,\"four\"\r\n",
       "ahead"},
      {"in step, waiting for the server", one + two + three, "3\r\n", "0\r\n",
       one + two + three + "\"four\"\r\n", kept + "4,\"four\"\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder drive;
    const fs::path windows = drive.path() / "windows";
    fs::create_directories(windows);
    fs::create_directories(drive.path() / "LOGS");
    writeBytes(drive.path() / "LOGS" / "LOG.TXT", c.log);
    writeBytes(windows / "lines.dat", kept);
    writeBytes(windows / "logged.dat", c.logged);
    if (!c.sent.empty()) writeBytes(windows / "sent.dat", c.sent);
    std::vector<std::string> warnings;
    Records records(storage::Drive(drive.path()),
                    [&warnings](std::string_view line) { warnings.emplace_back(line); });
    ASSERT_TRUE(records.open().ok());
    ASSERT_TRUE(records.flush(kLog).ok());
    ASSERT_TRUE(records.record(kLog, "four").ok());
    EXPECT_EQ(readBytes(drive.path() / "LOGS" / "LOG.TXT"), c.logAfter);
    const fs::path store = windows / "lines.dat";
    EXPECT_EQ(fs::exists(store) ? readBytes(store) : "(none)", c.keptAfter);
    if (c.warns) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(c.warns), std::string::npos) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
  }
}

// ... and when the log cannot take the line either, it is recorded nowhere: refused, never
// kept under a number the store may already hold.
TEST(RecordsMarks, WithTheLogAwayToo) {
  testsupport::TempFolder drive;
  fs::create_directories(drive.path() / "windows");
  writeBytes(drive.path() / "windows" / "lines.dat", "1,\"one\"\r\n");
  writeBytes(drive.path() / "windows" / "logged.dat", "junk");
  Records records(storage::Drive(drive.path()), [](std::string_view) {});
  ASSERT_TRUE(records.open().ok());
  const Status s = records.record(kLog, "two");
  EXPECT_EQ(s.code(), Code::Failed);
  EXPECT_NE(s.reason().find("lines.dat"), std::string::npos) << s.reason();
  EXPECT_EQ(readBytes(drive.path() / "windows" / "lines.dat"), "1,\"one\"\r\n");
}

// A log in the place of a station file would destroy it, or give the drive's lock up at the
// first append: every one of them, in any case, and a folder, is refused, and the line kept.
TEST(RecordsStationFiles, TheAppendRefusesEveryStationFileAndAFolderAsTheLog) {
  std::vector<std::string> paths;
  for (const StationFile& file : stationFiles()) {
    std::string name(file.name);
    if (name.ends_with('-')) name += "20261225-101010";
    paths.push_back("\\windows\\" + name);
    std::string upper = paths.back();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    paths.push_back(upper);
  }
  paths.push_back("\\windows");
  paths.push_back("\\LOGS");
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    testsupport::TempFolder drive;
    fs::create_directories(drive.path() / "windows");
    fs::create_directories(drive.path() / "LOGS");
    std::vector<std::string> warnings;
    Records records(storage::Drive(drive.path()),
                    [&warnings](std::string_view line) { warnings.emplace_back(line); });
    ASSERT_TRUE(records.open().ok());
    for (const StationFile& file : stationFiles()) {
      if (file.how == How::Replaced && !file.name.ends_with('-'))
        writeBytes(drive.path() / "windows" / std::string(file.name), "7\r\n");
    }
    ASSERT_TRUE(records.record(path, "one").ok()) << "kept on the station";
    EXPECT_EQ(readBytes(drive.path() / "windows" / "data.dat"), "7\r\n");
    EXPECT_EQ(readBytes(drive.path() / "windows" / "auto.dat"), "7\r\n");
    EXPECT_EQ(readBytes(drive.path() / "windows" / "lines.dat").find("one\"\r\n\""),
              std::string::npos)
        << "the store holds the line once, as a record";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("the path of the log file names"), std::string::npos) << warnings[0];
  }
}

// The start clears what killed saves of every replaced file left, turnstile-sync's too, and
// leaves a live process's.
TEST(RecordsStationFiles, TheStartClearsEveryKilledSavesLeftovers) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), live = std::to_string(::getpid());
  testsupport::TempFolder drive;
  const fs::path windows = drive.path() / "windows";
  fs::create_directories(windows);
  for (std::string_view name : replacedFiles())
    writeBytes(windows / ("." + std::string(name) + ".new-" + dead + "-0-0"), "torn");
  writeBytes(windows / (".sent.dat.new-" + live + "-0-0"), "a save under way");
  Records records(storage::Drive(drive.path()), [](std::string_view) {});
  ASSERT_TRUE(records.open().ok());
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(windows))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".sent.dat.new-" + live + "-0-0", "turnstile.lock"}));
  const std::vector<std::string_view> replaced = replacedFiles();
  for (std::string_view sync : {"sent.dat", "synced.dat"})
    EXPECT_NE(std::find(replaced.begin(), replaced.end(), sync), replaced.end()) << sync;
}

TEST(RecordsStationFiles, AnyOtherLogIsTaken) {
  testsupport::TempFolder drive;
  fs::create_directories(drive.path() / "windows");
  const storage::Drive d(drive.path());
  for (const char* path : {"\\windows\\log.txt", "\\LOG.TXT", "\\windows\\data.dat.txt"}) {
    fs::path host;
    ASSERT_TRUE(d.resolve(path, host).ok());
    EXPECT_EQ(logRefusal(d, host), "") << path;
  }
}

// A mark that cannot be written (a full \windows): the lines the log took are not appended
// again with every later line.
TEST(RecordsSeam, AMarkThatCannotBeWrittenPutsNoLineTwice) {
  struct FullWindows : testsupport::ForwardingSys {
    int open(const char* path, int flags, mode_t mode) override {
      if ((flags & O_CREAT) &&
          std::string_view(path).find("logged.dat") != std::string_view::npos) {
        errno = ENOSPC;
        return -1;
      }
      return ForwardingSys::open(path, flags, mode);
    }
  } full;
  testsupport::TempFolder drive;
  fs::create_directories(drive.path() / "windows");
  fs::create_directories(drive.path() / "LOGS");
  writeBytes(drive.path() / "windows" / "lines.dat", "1,\"one\"\r\n2,\"two\"\r\n");
  writeBytes(drive.path() / "windows" / "sent.dat", "0\r\n");  // lab mode: every line kept
  Records records(
      storage::Drive(drive.path()), [](std::string_view) {}, full);
  ASSERT_TRUE(records.open().ok());
  for (const char* line : {"three", "four", "five"}) ASSERT_TRUE(records.record(kLog, line).ok());
  EXPECT_EQ(readBytes(drive.path() / "LOGS" / "LOG.TXT"),
            "\"one\"\r\n\"two\"\r\n\"three\"\r\n\"four\"\r\n\"five\"\r\n");
}

// The drive's lock and the store's reads go through the records' seam.
TEST(RecordsSeam, TheLockAndTheReadsGoThroughIt) {
  struct FailingLock : testsupport::ForwardingSys {
    int lockForWriting(int, std::chrono::milliseconds) override {
      errno = ENOLCK;
      return -1;
    }
  } lockless;
  testsupport::TempFolder drive;
  Records locked(
      storage::Drive(drive.path()), [](std::string_view) {}, lockless);
  const Status s = locked.open();
  EXPECT_EQ(s.code(), Code::Failed) << "no lock is no start, and not another program's";
  EXPECT_EQ(s.sysError(), ENOLCK);

  struct FailingReads : testsupport::ForwardingSys {
    ssize_t read(int, void*, size_t) override {
      errno = EIO;
      return -1;
    }
  } unreadable;
  fs::create_directories(drive.path() / "LOGS");
  writeBytes(drive.path() / "windows" / "lines.dat", "1,\"one\"\r\n");
  std::vector<std::string> warnings;
  Records records(
      storage::Drive(drive.path()),
      [&warnings](std::string_view line) { warnings.emplace_back(line); }, unreadable);
  ASSERT_TRUE(records.open().ok());
  ASSERT_TRUE(records.record(kLog, "two").ok());
  EXPECT_EQ(readBytes(drive.path() / "LOGS" / "LOG.TXT"), "\"two\"\r\n");
  EXPECT_EQ(readBytes(drive.path() / "windows" / "lines.dat"), "1,\"one\"\r\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Input/output error"), std::string::npos) << warnings[0];
}

// Without the drive's lock a second program would close the first one's live session: a lock
// file that cannot be held is no start.
TEST(RecordsLock, ALockThatCannotBeHeldRefusesTheStart) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }},
      {"a symbolic link",
       [](const fs::path& lock) {
         writeBytes(lock.parent_path() / "elsewhere", "");
         fs::create_symlink(lock.parent_path() / "elsewhere", lock);
       }},
      {"a FIFO", [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempFolder drive;
    fs::create_directories(drive.path() / "windows");
    c.plant(drive.path() / "windows" / "turnstile.lock");
    Records records(storage::Drive(drive.path()), [](std::string_view) {});
    const Status s = records.open();
    EXPECT_EQ(s.code(), Code::Failed);
    EXPECT_NE(s.reason().find("turnstile.lock"), std::string::npos) << s.reason();
  }
}

}  // namespace
}  // namespace records

namespace records {
namespace {

// A lab's sync may install newer settings while a setup window is open: the window's save
// must neither overwrite them unseen nor be lost.
TEST_F(RecordsTest, ASaveOverSettingsChangedMeanwhileIsKeptBesideThem) {
  storage::Settings mine;
  mine.mode = 1;
  mine.logPath = "\\LOG.TXT";
  mine.userCount = 0;
  ASSERT_TRUE(records.saveSettings(mine).status.ok()) << "no file, nothing read: a first run";

  records.settingsForSetup();
  const std::string theirs = "1,\"\\LAB.TXT\",10,\"boss\"\r\n0\r\n";
  writeBytes(at("windows/data.dat"), theirs);  // as the sync installs a newer version
  const storage::SaveResult refused = records.saveSettings(mine);
  EXPECT_EQ(refused.status.code(), Code::Busy);
  EXPECT_EQ(readBytes(at("windows/data.dat")), theirs) << "theirs stays";
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(at("windows"))) {
    if (entry.path().filename().string().starts_with("data.dat.conflict-")) kept.push_back(entry);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readBytes(kept[0]), storage::encodeSettings(mine).bytes) << "mine is kept whole";
  EXPECT_NE(refused.status.reason().find(kept[0].filename().string()), std::string::npos)
      << refused.status.reason();

  records.settingsForSetup();  // opened again, from theirs
  EXPECT_TRUE(records.saveSettings(mine).status.ok());
  EXPECT_EQ(readBytes(at("windows/data.dat")), storage::encodeSettings(mine).bytes);
}

}  // namespace
}  // namespace records
