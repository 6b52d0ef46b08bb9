// SPDX-License-Identifier: GPL-3.0-or-later
// A writer killed at any moment: the settings file, the entry file and the usage log are
// left whole, the old content or the new, never a mix.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "storage/entry_file.h"
#include "storage/password.h"
#include "storage/settings_file.h"
#include "storage/usage_log.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

constexpr int kKills = 300;
constexpr int kUsers = storage::kMaxUsers;

// Generation `g` of the settings: every user's name and hours carry it, so a file that mixes
// two generations shows.
storage::Settings settingsOf(long g, const std::string& hash) {
  storage::Settings s;
  s.mode = 1.1;
  s.logPath = "\\WINDOWS\\LOG.TXT";
  s.saveEvery = 10;
  s.superName = "gen-" + std::to_string(g);
  s.userCount = kUsers;
  for (int i = 1; i <= kUsers; ++i) {
    s.users.names[i] = "u" + std::to_string(i) + "-" + std::to_string(g);
    s.users.passwords[i] = hash;
    s.users.fromTimes[i] = "0" + std::to_string(g % 10) + ":00";
    s.users.toTimes[i] = "2" + std::to_string(g % 4) + ":00";
  }
  return s;
}

storage::EntryRecord entryOf(long k) {
  return {"u" + std::to_string(k % kUsers + 1), "09:15", static_cast<double>(k), "03-14-1996"};
}

// Long enough to take a while, short enough for one page.
std::string lineOf(long n) {
  return "line " + std::to_string(n) + " " + std::string(60 + n % 40, 'x');
}

// What the child has finished, sent up a pipe: one whole message per write.
struct Done {
  char what;  // 's'ettings, 'e'ntry, 'l'og line
  long value;
};

struct Files {
  fs::path settings, entry, log;
};

[[noreturn]] void writeForever(const Files& f, int report, long gen, long entry, long line,
                               const std::string& hash) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) {
    if (storage::writeSettings(f.settings, settingsOf(++gen, hash)).status.ok()) {
      Done d{'s', gen};
      (void)!::write(report, &d, sizeof d);
    }
    if (storage::writeEntry(f.entry, entryOf(++entry)).ok()) {
      Done d{'e', entry};
      (void)!::write(report, &d, sizeof d);
    }
    if (storage::appendLine(f.log, lineOf(++line)).ok()) {
      Done d{'l', line};
      (void)!::write(report, &d, sizeof d);
    }
  }
}

long generationOf(const storage::Settings& s) {
  return std::stol(s.superName.substr(4));
}

// Checks the settings as both readers find them; the generation found.
long checkSettings(const fs::path& file, const std::string& hash, const std::string& label) {
  const auto main = storage::readForMain(file);
  const storage::SetupReading setup = storage::readForSetup(file);
  EXPECT_TRUE(main.has_value()) << label << ": the main window finds settings";
  EXPECT_TRUE(setup.complete) << label << ": the setup window reads every field";
  if (!main || !setup.complete) return -1;
  const long g = generationOf(*main);
  EXPECT_EQ(generationOf(setup.settings), g) << label;
  const storage::Settings want = settingsOf(g, hash);
  EXPECT_EQ(main->userCount, kUsers) << label;
  for (int i = 1; i <= kUsers; ++i) {
    for (const storage::Settings* s : {&*main, &setup.settings}) {
      EXPECT_EQ(s->users.names[i], want.users.names[i]) << label << ", user " << i;
      EXPECT_EQ(s->users.fromTimes[i], want.users.fromTimes[i]) << label << ", user " << i;
      EXPECT_EQ(s->users.toTimes[i], want.users.toTimes[i]) << label << ", user " << i;
      EXPECT_EQ(s->users.passwords[i], hash) << label << ", user " << i;
    }
  }
  return g;
}

long checkEntry(const fs::path& file, const std::string& label) {
  const auto reading = storage::readEntry(file);
  EXPECT_TRUE(reading.has_value()) << label << ": the entry file is there";
  if (!reading) return -1;
  EXPECT_EQ(reading->fields, 4) << label << ": one whole record";
  const long k = static_cast<long>(reading->record.minutes);
  const storage::EntryRecord want = entryOf(k);
  EXPECT_EQ(reading->record.name, want.name) << label;
  EXPECT_EQ(reading->record.time, want.time) << label;
  EXPECT_EQ(reading->record.date, want.date) << label;
  return k;
}

// Every line whole and in order, nothing after the last line end; the number of lines.
long checkLog(const fs::path& file, const std::string& label) {
  const std::string bytes = testsupport::readBytes(file);
  long n = 0;
  size_t pos = 0;
  for (size_t end; (end = bytes.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    ++n;
    const std::string line = bytes.substr(pos, end - pos);
    if (line != "\"" + lineOf(n) + "\"") {
      ADD_FAILURE() << label << ": line " << n << " is cut or out of order: " << line;
      return n;
    }
  }
  EXPECT_EQ(bytes.substr(pos), "") << label << ": a cut line after line " << n;
  return n;
}

// Drains what the child reported as done.
void readReports(int fd, long& settings, long& entry, long& line) {
  Done d;
  while (::read(fd, &d, sizeof d) == static_cast<ssize_t>(sizeof d)) {
    if (d.what == 's') settings = d.value;
    if (d.what == 'e') entry = d.value;
    if (d.what == 'l') line = d.value;
  }
}

TEST(KilledWriter, LeavesEveryFileWholeAtEveryKill) {
  testsupport::TempFolder dir;
  const Files f{dir / "data.dat", dir / "auto.dat", dir / "LOG.TXT"};
  const std::string hash = storage::storePassword("secret").value();
  ASSERT_TRUE(storage::writeSettings(f.settings, settingsOf(0, hash)).status.ok());
  ASSERT_TRUE(storage::writeEntry(f.entry, entryOf(0)).ok());

  std::mt19937 random(20261221);
  // From the start of a child to a few rounds of all three writes.
  std::uniform_int_distribution<int> delayMicros(0, 40000);
  long gen = 0, entry = 0, line = 0;
  long stopsInsideSettings = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    const std::string label = "kill " + std::to_string(kill);
    int report[2];
    ASSERT_EQ(::pipe2(report, O_NONBLOCK), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      writeForever(f, report[1], gen, entry, line, hash);
    }
    ::close(report[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << label << ": the writer stopped on its own";

    long doneGen = gen, doneEntry = entry, doneLine = line;
    readReports(report[0], doneGen, doneEntry, doneLine);
    ::close(report[0]);

    // Whole, and either what was last reported done or the one after it.
    const long g = checkSettings(f.settings, hash, label);
    EXPECT_TRUE(g == doneGen || g == doneGen + 1)
        << label << ": generation " << g << ", reported " << doneGen;
    const long k = checkEntry(f.entry, label);
    EXPECT_TRUE(k == doneEntry || k == doneEntry + 1) << label << ": record " << k;
    const long n = checkLog(f.log, label);
    EXPECT_TRUE(n == doneLine || n == doneLine + 1) << label << ": " << n << " lines";
    if (::testing::Test::HasFailure()) return;
    stopsInsideSettings += g != doneGen;
    gen = g, entry = k, line = n;
  }

  // A kill between the temporary file and the rename leaves it behind: litter, never read.
  int leftovers = 0, newFiles = 0;
  for (const std::string& name : dir.names()) {
    const bool own = name == "data.dat" || name == "auto.dat" || name == "LOG.TXT";
    leftovers += !own;
    newFiles += !own && name.find(".new-") != std::string::npos;
  }
  std::cout << kKills << " kills; " << gen << " settings saves, " << entry << " entry writes, "
            << line << " log lines; " << stopsInsideSettings
            << " kills after a save's rename and before its end; " << leftovers
            << " temporary files left behind (" << newFiles
            << " new ones never renamed, the rest second names of old ones)\n";
  RecordProperty("kills", kKills);
  RecordProperty("leftovers", leftovers);
}

}  // namespace
