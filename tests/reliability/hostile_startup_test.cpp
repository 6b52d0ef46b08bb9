// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile settings and entry files at start-up: the same bytes through both readers and the
// main window's load. A file the main window cannot read whole is a first run, and the setup
// window then shows exactly what it could read; a damaged entry file is still closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "setupwin/setup.h"
#include "station.h"
#include "storage/entry_file.h"
#include "storage/settings_file.h"

namespace {

using mainwin::testing::Station;

// The log path here is why the entry-file test below looks for its line in LOG.TXT directly under
// the root folder.
const std::string kHeader = "1,\"\\LOG.TXT\",10,\"a\"\r\n";
const std::string kUser = "\"a\",\"\",\"00:00@24:00\"\r\n";
// A shift by 20 counts binary megabytes, so this is 104,857,600 bytes.
constexpr size_t kHundredMegabytes = 100u << 20;

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The text is filled with 'x' up to exactly `size` bytes. A head longer than `size` would be cut
// instead, and an empty head gives one unbroken run of 'x'.
std::string padded(std::string head, size_t size) {
  head.resize(size, 'x');
  return head;
}

// These are EXPECT checks, so one run reports every field that differs. The loop includes both
// slot 0 and slot kMaxUsers, so a stray value outside the counted users shows up too.
void expectSameSettings(const storage::Settings& a, const storage::Settings& b,
                        const std::string& label) {
  EXPECT_EQ(a.mode, b.mode) << label;
  EXPECT_EQ(a.logPath, b.logPath) << label;
  EXPECT_EQ(a.saveEvery, b.saveEvery) << label;
  EXPECT_EQ(a.superName, b.superName) << label;
  EXPECT_EQ(a.userCount, b.userCount) << label;
  EXPECT_EQ(a.superPass, b.superPass) << label;
  for (int i = 0; i <= storage::kMaxUsers; ++i) {
    EXPECT_EQ(a.users.names[i], b.users.names[i]) << label << ", user " << i;
    EXPECT_EQ(a.users.passwords[i], b.users.passwords[i]) << label << ", user " << i;
    EXPECT_EQ(a.users.fromTimes[i], b.users.fromTimes[i]) << label << ", user " << i;
    EXPECT_EQ(a.users.toTimes[i], b.users.toTimes[i]) << label << ", user " << i;
  }
}

class HostileStartup : public Station {};

// Both readers run on the file before the window starts. Their results are then the yardstick: the
// setup window must match readForSetup, the main window readForMain.
TEST_F(HostileStartup, SettingsFilesTakeTheFirstRunOrStartWithWhatTheyHold) {
  const std::string big(10u << 20, 'n');
  struct Case {
    const char* name;
    // The NUL case passes its length, 25, because a string built from the bare literal would end
    // at the first NUL.
    std::string bytes;
    bool firstRun;
  } cases[] = {
      {"user count 1e308", kHeader + "1e308\r\n" + repeated(kUser, 100), true},
      {"user count -5", kHeader + "-5\r\n" + kUser, false},
      {"user count abc", kHeader + "abc\r\n" + kUser, true},
      {"user count NaN", kHeader + "NaN\r\n" + kUser, true},
      {"a 10 MB user name", kHeader + "1\r\n\"" + big + "\",\"\",\"00:00@24:00\"\r\n", false},
      {"a 10 MB log path", "1,\"" + big + "\",10,\"a\"\r\n1\r\n" + kUser, false},
      {"NUL bytes", kHeader + "1\r\n" + std::string("\"a\0b\",\"\0\",\"00:00@24:00\"\r\n", 25),
       false},
      {"an unterminated quote", kHeader + "2\r\n" + kUser + "\"b\",\"pw,\"08:00@18:00\r\n", true},
      {"bytes that are not UTF-8", kHeader + "1\r\n\"\xff\xfe\xc3\",\"\x80\",\"@\"\r\n", false},
      {"CR alone as line end", "1,\"\\LOG.TXT\",10,\"a\"\r1\r\"a\",\"\",\"00:00@24:00\"\r", false},
      {"100 MB, the file whole first", padded(kHeader + "1\r\n" + kUser, kHundredMegabytes), true},
      {"100 MB in one unterminated field", padded(kHeader + "1\r\n\"", kHundredMegabytes), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("windows/data.dat", c.bytes);
    const auto file = root() / "windows" / "data.dat";
    const auto main = storage::readForMain(file);
    const storage::SetupReading setup = storage::readForSetup(file);
    // ASSERT rather than EXPECT, since the branch for a normal start dereferences `main`. For the
    // count -5, the reader must return a value, so both sides are false.
    ASSERT_EQ(!main.has_value(), c.firstRun);

    mainwin::Turnstile& w = start();
    if (c.firstRun) {
      EXPECT_FALSE(w.visible()) << "the main window is hidden on a first run";
      // Stops the test before the next two lines would use a null setup window.
      ASSERT_NE(w.setupWindow(), nullptr);
      EXPECT_TRUE(w.setupWindow()->visible());
      expectSameSettings(w.setupWindow()->settings(), setup.settings, c.name);
    } else {
      EXPECT_TRUE(w.visible()) << "the main window waits for a name";
      EXPECT_EQ(w.setupWindow(), nullptr);
      EXPECT_EQ(w.logPath, main->logPath);
      EXPECT_EQ(w.userCount, main->userCount);
      // The count is compared as read, but it must be clamped before it can index names: -5
      // becomes 0, and the loop below checks no one. Users are numbered from 1.
      const int users = std::clamp(static_cast<int>(main->userCount), 0, storage::kMaxUsers);
      for (int i = 1; i <= users; ++i) EXPECT_EQ(w.names[i], main->users.names[i]) << i;
    }
    EXPECT_TRUE(desktop->warnings.empty());
    window.reset();
  }
}

TEST_F(HostileStartup, EntryFilesAreClosedWithOneWholeLine) {
  struct Case {
    const char* name;
    std::string bytes;
    bool logged;  // else the entry file stays for the next start, and a warning says why
  } cases[] = {
      {"minutes 1e308", "\"a\",\"09:15\",1e308,\"03-14-1996\"\r\n", true},
      {"minutes -5", "\"a\",\"09:15\",-5,\"03-14-1996\"\r\n", true},
      {"minutes abc", "\"a\",\"09:15\",abc,\"03-14-1996\"\r\n", true},
      {"minutes NaN", "\"a\",\"09:15\",NaN,\"03-14-1996\"\r\n", true},
      {"a 10 MB name", "\"" + std::string(10u << 20, 'n') + "\",\"09:15\",0,\"d\"\r\n", true},
      {"NUL bytes", std::string("\"\0\",\"\0\",0,\"\0\"\r\n", 16), true},
      {"an unterminated quote", "\"a\",\"09:15,0,03-14-1996\r\n", true},
      {"bytes that are not UTF-8", "\"\xff\",\"\xfe\",0,\"\x80\"\r\n", true},
      {"CR alone as line end", "\"a\"\r\"09:15\"\r0\r\"03-14-1996\"\r", true},
      {"a quote inside a bare name", "a\"b,\"09:15\",0,\"03-14-1996\"\r\n", false},
      {"100 MB of one field", padded("", kHundredMegabytes), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Valid settings are written again for each case, so that only the entry file is damaged and
    // the start is not a first run.
    put("windows/data.dat", kHeader + "1\r\n" + kUser);
    put("windows/auto.dat", c.bytes);
    // The log of the case before must go, or its line would be counted with this one. Removing a
    // file that does not exist is no error, which covers the first pass.
    std::filesystem::remove(root() / "LOG.TXT");
    desktop->warnings.clear();

    mainwin::Turnstile& w = start();
    EXPECT_TRUE(w.visible());
    // A missing log reads as empty text, so the check for an unwritten line accepts either no file
    // or an empty one.
    const std::string log = contents("LOG.TXT").value_or("");
    const bool entryLeft = contents("windows/auto.dat").has_value();
    if (c.logged) {
      EXPECT_FALSE(entryLeft) << "the entry file is deleted once its line is written";
      EXPECT_TRUE(desktop->warnings.empty());
      // Guards the subtraction below: with fewer than 3 bytes, `log.size() - 3` would wrap round
      // and substr would throw.
      ASSERT_GE(log.size(), 4u);
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test that does not scan a 10 MB line.
      EXPECT_EQ(log.rfind("\"Name: ", 0), 0u) << "one line, whole";
      EXPECT_EQ(log.substr(log.size() - 3), "\"\r\n") << "one line, whole";
      // With the start and the end already checked, a single line feed proves that no byte of the
      // damaged entry split the line in two.
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    } else {
      EXPECT_TRUE(entryLeft) << "nothing is lost while its line cannot be written";
      EXPECT_EQ(log, "");
      EXPECT_EQ(desktop->warnings.size(), 1u);
    }
    // Drops this case's window before the next pass replaces the files and starts again.
    window.reset();
  }
}

}  // namespace
