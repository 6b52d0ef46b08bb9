// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "station.h"

namespace mainwin::testing {
namespace {

using FailingFilesTest = Station;

// A log that cannot be written, an entry file that cannot be replaced or deleted: the
// station carries on without a box, says one line naming the file, and keeps on the station
// whatever the log could not take.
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
      const std::string kept = contents("windows/lines.dat").value_or("");
      EXPECT_NE(kept.find("1,\"Name: ann "), std::string::npos) << kept;
      EXPECT_NE(kept.find("2,\"Name: ann "), std::string::npos) << kept;
      EXPECT_FALSE(contents("windows/auto.dat")) << "the log-out closed the entry";
    }
    for (const std::string& line : desktop->warnings) {
      EXPECT_NE(line.find(c.warnsAbout), std::string::npos) << line;
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
  }
}

// The entry file goes once its emergency line is recorded anywhere, so that the next log-in
// cannot overwrite an unclosed record; it stays only while the line can be recorded nowhere.
TEST_F(FailingFilesTest, EntryFileGoesOnceItsEmergencyLineIsRecordedSomewhere) {
  const std::string entry = "\"ann\",\"10:00\",20,\"03-13-1996\"\r\n";
  for (bool stationWritable : {true, false}) {
    SCOPED_TRACE(stationWritable ? "kept on the station" : "recorded nowhere");
    window.reset();
    desktop->warnings.clear();
    std::filesystem::remove_all(root() / "windows");
    std::filesystem::create_directories(root() / "windows");
    // A folder in the kept lines' place: the station cannot keep a line.
    if (!stationWritable) std::filesystem::create_directories(root() / "windows/lines.dat/x");
    put("windows/data.dat", "1,\"\",1,\"\"\r\n0\r\n");
    put("windows/auto.dat", entry);
    start();
    ASSERT_FALSE(desktop->warnings.empty());
    EXPECT_NE(desktop->warnings.back().find("usage log"), std::string::npos);
    if (stationWritable) {
      EXPECT_FALSE(contents("windows/auto.dat"));
      EXPECT_EQ(contents("windows/lines.dat"),
                "1,\"Name: ann                               Emergency Logout?: 10:00 03-13-1996"
                "  Time taken(mins): 20\"\r\n");
    } else {
      EXPECT_EQ(contents("windows/auto.dat"), entry);
    }
  }
}

}  // namespace
}  // namespace mainwin::testing
