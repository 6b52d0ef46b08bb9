// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/drive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_folder.h"

namespace fs = std::filesystem;
using storage::Drive;

namespace {

// Checks how backslash paths with drive letters map onto a host folder tree whose names may differ
// in case, and how host paths map back. SetUp builds a fresh tree for each fixture test, one level
// below the temporary folder, so that a link target can lie beside the root. Those tests call
// resolve(), which fills a host path and returns a status. The tests of prepare() and
// drivePathOf() stand outside the fixture because they need roots of their own.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "WINDOWS");
    std::ofstream(root() / "WINDOWS" / "LOG.TXT") << "x";
    fs::create_directories(root() / "Logs");
    // "\LOGS\x" matches neither name exactly; Logs is then taken because a capital L sorts before
    // a small one.
    fs::create_directories(root() / "logs");  // two folders differing in case only
    std::ofstream(root() / "plain.txt") << "x";
  }
  fs::path root() const { return folder.path() / "drive"; }
  testsupport::TempFolder folder;
};

TEST_F(DriveTest, ResolvesDrivePaths) {
  struct Case {
    const char* name;
    const char* drivePath;
    const char* expected;  // relative to the root
  } cases[] = {
      {"backslashes, other case", "\\windows\\log.txt", "WINDOWS/LOG.TXT"},
      {"slashes", "/WINDOWS/LOG.TXT", "WINDOWS/LOG.TXT"},
      {"drive letter", "C:\\Windows\\Log.Txt", "WINDOWS/LOG.TXT"},
      {"other drive letter", "d:/windows/log.txt", "WINDOWS/LOG.TXT"},
      {"relative", "windows\\log.txt", "WINDOWS/LOG.TXT"},
      {"letter without root", "C:windows\\log.txt", "WINDOWS/LOG.TXT"},
      {"new file beside an existing one", "\\windows\\data.dat", "WINDOWS/data.dat"},
      {"new folder and file as written", "\\New\\Sub\\A.txt", "New/Sub/A.txt"},
      {"exact match first", "\\logs\\x", "logs/x"},
      {"exact match first, other", "\\Logs\\x", "Logs/x"},
      {"no exact match: first in name order", "\\LOGS\\x", "Logs/x"},
      {"dot dot stays inside", "\\..\\..\\windows\\log.txt", "WINDOWS/LOG.TXT"},
      {"dot dot climbs one", "\\new\\..\\windows\\.\\log.txt", "WINDOWS/LOG.TXT"},
      {"doubled separators", "\\\\windows//log.txt", "WINDOWS/LOG.TXT"},
      {"folder path", "\\windows\\", "WINDOWS"},
  };
  Drive drive(root());
  for (const Case& c : cases) {
    fs::path host;
    // Neither data.dat nor New/Sub exists in the tree, so success means a usable host path, not
    // that something is there.
    base::Status status = drive.resolve(c.drivePath, host);
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.reason();
    EXPECT_EQ(host, root() / c.expected) << c.name;
  }
}

TEST_F(DriveTest, RefusesWhatCannotBeResolved) {
  struct Case {
    const char* name;
    // A std::string, since a C string would end at the NUL; the length 12 keeps that byte and the
    // b after it.
    std::string drivePath;
  } cases[] = {
      {"empty", ""},
      {"root itself", "\\"},
      {"drive letter only", "C:"},
      {"above the root is the root", "\\.."},
      {"NUL byte", std::string("\\windows\\a\0b", 12)},
      {"a file where a folder is needed", "\\plain.txt\\x"},
      {"a file in another case where a folder is needed", "\\PLAIN.TXT\\x"},
  };
  Drive drive(root());
  for (const Case& c : cases) {
    fs::path host;
    EXPECT_FALSE(drive.resolve(c.drivePath, host).ok()) << c.name;
  }
}

TEST_F(DriveTest, LogAndSettingsLandInTheSameFolder) {
  Drive drive(root());
  fs::path log, settings;
  ASSERT_TRUE(drive.resolve("\\WINDOWS\\LOG.TXT", log).ok());
  // data.dat does not exist yet, so only its folder can be matched to the spelling on disk. A
  // second folder named windows would part the settings from the log.
  ASSERT_TRUE(drive.resolve("\\windows\\data.dat", settings).ok());
  EXPECT_EQ(log.parent_path(), settings.parent_path());
}

TEST_F(DriveTest, FollowsALinkedFolder) {
  fs::path shared = folder.path() / "shared";
  fs::create_directories(shared);
  fs::create_directory_symlink(shared, root() / "Station");
  Drive drive(root());
  fs::path host;
  ASSERT_TRUE(drive.resolve("\\station\\log.txt", host).ok());
  // The link's own name stays in the result; it is not replaced by the folder it points to.
  EXPECT_EQ(host, root() / "Station" / "log.txt");
  std::ofstream(host) << "y";
  EXPECT_TRUE(fs::exists(shared / "log.txt"));
}

TEST(DrivePrepare, CreatesTheRootAndWindowsOnce) {
  testsupport::TempFolder folder;
  Drive fresh(folder.path() / "a" / "b");
  ASSERT_TRUE(fresh.prepare().ok());
  EXPECT_TRUE(fs::is_directory(folder.path() / "a" / "b" / "windows"));

  Drive upper(folder.path() / "upper");
  fs::create_directories(folder.path() / "upper" / "WINDOWS");
  ASSERT_TRUE(upper.prepare().ok());
  // On a file system that ignores case both spellings name one folder, so windows may exist as
  // long as it is equivalent to WINDOWS.
  EXPECT_FALSE(
      fs::exists(folder.path() / "upper" / "windows") &&
      !fs::equivalent(folder.path() / "upper" / "windows", folder.path() / "upper" / "WINDOWS"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path() / "upper")) ++entries;
  EXPECT_EQ(entries, 1) << "an existing WINDOWS folder is used, not a second one";

  std::ofstream(folder.path() / "file") << "x";
  EXPECT_FALSE(Drive(folder.path() / "file").prepare().ok()) << "the root is a file";
}

TEST(DrivePathOf, NamesHostPathsInsideTheDrive) {
  Drive drive("/srv/drive");
  EXPECT_EQ(drive.drivePathOf("/srv/drive/WINDOWS/LOG.TXT"), "C:\\WINDOWS\\LOG.TXT");
  EXPECT_EQ(drive.drivePathOf("/srv/drive"), "C:\\");
  EXPECT_EQ(drive.drivePathOf("/srv/other/x"), "");
  // The text begins with the root but leads to /srv/x, so comparing prefixes alone would wrongly
  // accept it.
  EXPECT_EQ(drive.drivePathOf("/srv/drive/../x"), "");
}

}  // namespace
