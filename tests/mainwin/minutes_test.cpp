// SPDX-License-Identifier: GPL-3.0-or-later
// The log-out counts the minutes that really passed, whatever the clock's zone shows meanwhile.
#include <cstdio>
#include <string>

#include "station.h"

namespace mainwin::testing {
namespace {

// A clock whose zone moves its texts by `shiftHours` from one instant on, as a change of
// summer time does; the instant runs on unmoved.
class ZonedDesktop : public SlowDesktop {
 public:
  using SlowDesktop::SlowDesktop;
  long long changeAt = 0;  // seconds since 1970
  int shiftHours = 0;
  platform::ClockReading clock() override {
    platform::ClockReading reading = SlowDesktop::clock();
    if (reading.instant >= changeAt) {
      const int hour = (std::stoi(reading.time.substr(0, 2)) + shiftHours + 24) % 24;
      char text[8];
      std::snprintf(text, sizeof text, "%02d", hour);
      reading.time.replace(0, 2, text);
    }
    return reading;
  }
};

class MinutesTest : public Station {
 protected:
  MinutesTest() {
    desktop = std::make_unique<ZonedDesktop>(transcript);
    put("windows/data.dat", "1,\"\\LOG.TXT\",0,\"\"\r\n1\r\n\"ann\",\"\",\"00:00@24:00\"\r\n");
  }
  ZonedDesktop& zoned() { return static_cast<ZonedDesktop&>(*desktop); }
};

TEST_F(MinutesTest, AChangeOfSummerTimeNeitherAddsNorTakesAnHour) {
  struct Case {
    const char* name;
    int shiftHours;
    const char* shownAtLogOut;
  } cases[] = {
      {"clocks go forward", 1, "03:30"},
      {"clocks go back", -1, "01:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.reset();
    std::filesystem::remove(root() / "LOG.TXT");
    desktop->setClock("03-31-1996", "01:30:00");
    zoned().changeAt = desktop->clock().instant + 30 * 60;  // at 02:00 as it was shown
    zoned().shiftHours = c.shiftHours;
    Turnstile& station = start();
    station.personTypes(station.Namebox, "ann");
    station.personClicks(station.ok);
    desktop->setClock("03-31-1996", "02:30:00");  // an hour later, as the instant runs
    station.restore();
    expectPowerOff([&] { station.personClicks(station.logout); });
    const std::string log = contents("LOG.TXT").value_or("");
    EXPECT_NE(log.find(std::string("Logged Out: ") + c.shownAtLogOut +
                       " 03-31-1996  Time taken(mins): 60\""),
              std::string::npos)
        << log;
  }
}

}  // namespace
}  // namespace mainwin::testing
