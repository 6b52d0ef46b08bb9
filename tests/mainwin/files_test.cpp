#include <string>

#include "station.h"

namespace mainwin::testing {
namespace {

using FailingFilesTest = Station;

// A log that cannot be written, an entry file that cannot be replaced or deleted: the
// station carries on without a box, and says one line naming the file.
struct FailureCase {
  const char* name;
  std::string settings;
  bool entryIsFolder;  // \windows\auto.dat is a folder, so it can be neither written nor deleted
  const char* warnsAbout;  // a text every warning line holds
};

TEST_F(FailingFilesTest, LogInAndLogOutCarryOnAndWarn) {
  const FailureCase cases[] = {
      {"empty log path", "1,\"\",1,\"\"\r\n1\r\n\"ann\",\"secret\",\"00:00@24:00\"\r\n", false,
       "usage log"},
      {"log path under a file",
       "1,\"\\windows\\data.dat\\log.txt\",1,\"\"\r\n1\r\n\"ann\",\"secret\",\"00:00@24:00\"\r\n",
       false, "usage log"},
      {"entry file is a folder",
       "1,\"\\LOG.TXT\",1,\"\"\r\n1\r\n\"ann\",\"secret\",\"00:00@24:00\"\r\n", true,
       "\\windows\\auto.dat"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    window.reset();
    desktop->warnings.clear();
    std::filesystem::remove_all(root() / "windows");
    std::filesystem::create_directories(root() / "windows");
    if (c.entryIsFolder) std::filesystem::create_directories(root() / "windows" / "auto.dat" / "x");
    put("windows/data.dat", c.settings);
    transcript.str("");
    desktop->setClock("03-14-1996", "09:15:00");

    Turnstile& station = start();
    station.personTypes(station.Namebox, "ann");
    station.personTypes(station.password, "secret");
    station.personClicks(station.ok);
    EXPECT_EQ(station.passstatus.caption(), "Logged In: 09:15");
    desktop->wait(kMinute);  // a rewrite every minute
    station.restore();
    expectPowerOff([&] { station.personClicks(station.logout); });

    const std::string seen = transcript.str();
    EXPECT_EQ(seen.find("box 4112"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("box 16 "), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"Logged out.\""), std::string::npos) << seen;
    ASSERT_FALSE(desktop->warnings.empty());
    if (!c.entryIsFolder) {
      EXPECT_TRUE(contents("windows/auto.dat")) << "the log-in left no record";
    }
    for (const std::string& line : desktop->warnings) {
      EXPECT_NE(line.find(c.warnsAbout), std::string::npos) << line;
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

TEST_F(FailingFilesTest, EntryFileKeptWhenItsEmergencyLineCannotBeWritten) {
  put("windows/data.dat", "1,\"\",1,\"\"\r\n0\r\n");
  const std::string entry = "\"ann\",\"10:00\",20,\"03-13-1996\"\r\n";
  put("windows/auto.dat", entry);
  start();
  EXPECT_EQ(contents("windows/auto.dat"), entry);
  ASSERT_EQ(desktop->warnings.size(), 1u);
  EXPECT_NE(desktop->warnings[0].find("usage log"), std::string::npos);
}

}  // namespace
}  // namespace mainwin::testing
