// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "station.h"

namespace mainwin::testing {
namespace {

using HeldTickTest = Station;

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Open mode, messages off, the entry file rewritten every minute.
TEST_F(HeldTickTest, TicksDueDuringAnInputBoxAreHandledInIt) {
  put("windows/data.dat", kOpenQuiet);
  Turnstile& station = start();
  ASSERT_TRUE(station.supervise.visible());
  station.restore();

  // The prompt stays open from 09:15 to 09:18, so the entry file must already show 09:18 and 3
  // minutes when the click returns.
  desktop->inputDelay = 3 * kMinute;  // three ticks fall due while the name is asked for
  desktop->queueAnswer("stranger");
  station.personClicks(station.supervise);
  EXPECT_EQ(station.minutesUsed, 3) << "every tick, while the prompt was open";
  EXPECT_EQ(station.tickCount, 0);
  EXPECT_EQ(contents("windows/auto.dat"), "\"\",\"09:18\",3,\"03-14-1996\"\r\n");
  EXPECT_NE(transcript.str().find("Incorrect name - Access denied."), std::string::npos)
      << transcript.str();
}

// The entry file is asserted to exist before the log-out, otherwise its absence at the end would
// prove nothing. Each message holds the log-out open for a minute, long enough for a tick to fall
// due, and a tick that rewrote the file would bring it back.
TEST_F(HeldTickTest, LogoutLoopNeverBringsTheEntryFileBack) {
  put("windows/data.dat", kTwoUsers);
  Turnstile& station = start();
  station.personTypes(station.Namebox, "bob");
  station.personClicks(station.ok);
  ASSERT_TRUE(contents("windows/auto.dat"));
  station.restore();

  desktop->boxDelay = kMinute;  // each log-out message stays open a minute
  desktop->boxesBeforePowerOff = 3;
  expectPowerOff([&] { station.personClicks(station.logout); });
  EXPECT_FALSE(contents("windows/auto.dat"));
  EXPECT_EQ(station.tickCount, 0);
  EXPECT_EQ(count(transcript.str(), "\"Logged out.\""), 3u) << transcript.str();
}

// The hours end at 09:16, a minute after the start, so the lock-out falls within the two minutes
// waited. Its boxes then stay open a minute each, and ticks due meanwhile must not start a second
// one: the text appears once and the count stays at 2.
TEST_F(HeldTickTest, LockOutNeverNestsInsideAnother) {
  put("windows/data.dat", "1.1,\"\\LOG.TXT\",10,\"\"\r\n1\r\n\"ann\",\"\",\"08:00@09:16\"\r\n");
  Turnstile& station = start();
  station.personTypes(station.Namebox, "ann");
  station.personClicks(station.ok);

  desktop->boxDelay = kMinute;
  desktop->boxesBeforePowerOff = 4;
  expectPowerOff([&] { desktop->wait(2 * kMinute); });
  const std::string seen = transcript.str();
  EXPECT_EQ(count(seen, "\"Outside hours!\""), 1u) << seen;
  EXPECT_EQ(station.tickCount, 2);
}

}  // namespace
}  // namespace mainwin::testing
